// Messages to the system log under the daemon's or service's tag.
#include <cstdarg>
#include <syslog.h>

#include "platform/shutils.h"

namespace {

void log_line(const char *tag, int priority, std::string msg) {
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r'))
        msg.pop_back();
    // openlog may keep the tag's pointer rather than a copy, so closelog follows before the
    // caller's string can go away.
    openlog(tag && *tag ? tag : "service", LOG_PID, LOG_USER);
    // The message is passed as an argument, so a percent sign in it is not read as a conversion.
    syslog(priority, "%s", msg.c_str());
    closelog();
}

} // namespace

void qz_log(const char *tag, int priority, const char *fmt, va_list ap) {
    log_line(tag, priority, vstrprintf(fmt, ap));
}

void qz_loginfo(const char *tag, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    qz_log(tag, LOG_INFO, fmt, ap);
    va_end(ap);
}

void qz_logstart(const char *tag, int status) {
    if (status == 0)
        qz_loginfo(tag, "successfully started");
    else
        qz_loginfo(tag, "failed to start (%d)", status);
}

void qz_log_left_out(const char *tag, std::string_view key, std::string_view value,
                     const char *reason) {
    std::string shown;
    for (char c : value.substr(0, 120)) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast keeps UTF-8 text readable.
        unsigned char u = static_cast<unsigned char>(c);
        shown += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    if (value.size() > 120) shown += "...";
    qz_loginfo(tag, "%.*s: entry \"%s\" left out (%s)", static_cast<int>(key.size()), key.data(),
               shown.c_str(), reason);
}
