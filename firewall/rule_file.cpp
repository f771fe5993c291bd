// The rule file /tmp/.ipt and its line writers. Lines are collected in one
// string and written once, so a build costs one file write whatever its size.
#include "firewall/firewall.h"

#include <cstdarg>
#include <cstdio>

std::string deferred_rules;

namespace {

std::string rule_text;

// Line breaks are allowed only where the text itself is a multi-line block
// (table headers, chain declarations, the deferred rules).
bool bad_char(std::string_view text, bool allow_newline) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == '\n' && allow_newline) continue;
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

void vwrite(const char *prefix, const char *fmt, va_list ap) {
    char small[512];
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof(small), fmt, ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    std::string big;
    std::string_view text;
    if (static_cast<size_t>(n) < sizeof(small)) {
        text = std::string_view(small, static_cast<size_t>(n));
    } else {
        big.resize(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), fmt, again);
        big.resize(static_cast<size_t>(n));
        text = big;
    }
    va_end(again);
    if (bad_char(text, prefix == nullptr)) {
        fw_left_out("rule", text, "control character in a value");
        return;
    }
    if (prefix) {
        rule_text += prefix;
        rule_text += ' ';
    }
    rule_text += text;
    rule_text += '\n';
}

} // namespace

void ipt_begin() {
    rule_text.clear();
    rule_text.reserve(64 * 1024);
}

int ipt_save() {
    return write_file_atomic(ipt_path, rule_text, 0600);
}

const std::string &ipt_text() {
    return rule_text;
}

void ipt_write(const char *prefix, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwrite(prefix, fmt, ap);
    va_end(ap);
}

#define QZ_IPT_WRITER(name, prefix)                                                                \
    void name(const char *fmt, ...) {                                                              \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        vwrite(prefix, fmt, ap);                                                                   \
        va_end(ap);                                                                                \
    }

QZ_IPT_WRITER(ipt_prerouting, "-A PREROUTING")
QZ_IPT_WRITER(ipt_postrouting, "-A POSTROUTING")
QZ_IPT_WRITER(ipt_insert_postrouting, "-I POSTROUTING")
QZ_IPT_WRITER(ipt_forward, "-A FORWARD")
QZ_IPT_WRITER(ipt_input, "-A INPUT")
QZ_IPT_WRITER(ipt_upnp, "-A upnp")
QZ_IPT_WRITER(ipt_append, "-A")
QZ_IPT_WRITER(ipt_raw_line, nullptr)

#undef QZ_IPT_WRITER

void defer_rule(std::string_view text) {
    deferred_rules += text;
}
