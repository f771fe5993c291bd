/*
 * Judges a server's options file by running the installed pppd over it, once the lines known only
 * to the device's pppd are out. server_options_parse sorts the lines with device_only, writes the
 * rest to a fixed path under /tmp and takes its verdict from pppd's exit status and error text.
 * session_env and hostile_names supply the environment and peer names for the session scripts, and
 * pwned then looks for the file that a command inside such a name would create.
 */
#include "ppp/ppp_server_support.h"

#include <unistd.h>

#include <sstream>

namespace ppp_server_test {

bool device_only(const std::string &line) {
    // The blank ends the keyword, so "mppe required" is set aside while a bare "mppe" or "nomppe"
    // still goes to pppd.
    for (const char *prefix : {"mppe ", "chap-secrets "})
        if (line.rfind(prefix, 0) == 0) return true;
    for (const char *word : {"mppc", "nomppc", "lzs", "nolzs", "ms-ignore-domain"})
        if (line == word) return true;
    return false;
}

bool server_options_parse(const std::string &options, std::vector<std::string> &aside,
                          std::string &why) {
    std::istringstream in(options);
    std::string copy;
    for (std::string line; std::getline(in, line);) {
        if (device_only(line)) {
            aside.push_back(line);
            // What the device's option does: pppd's secrets come from there.
            if (line.rfind("chap-secrets ", 0) == 0)
                write_text("/etc/ppp/chap-secrets", read_text(line.substr(13)), 0600);
        } else
            copy += line + "\n";
    }
    write_text("/tmp/pppd-server-check", copy, 0600);
    // The option parser wants the PPP device to exist.
    write_text("/dev/ppp", "");
    run_result r = run_capture(
        {"/usr/sbin/pppd", "file", "/tmp/pppd-server-check", "pty", "true", "dryrun", "nodetach"});
    why = r.err;
    // The status alone does not settle it: a run that ends with 0 or 4 still fails here if pppd
    // complained on stderr.
    return (r.status == 0 || r.status == 4) && r.err.find("warning") == std::string::npos &&
           r.err.find("unrecognized") == std::string::npos;
}

std::vector<std::string> session_env(const std::string &pid, const std::string &peer,
                                     const char *seconds, const char *sent, const char *rcvd) {
    return {"PPPD_PID=" + pid, "PEERNAME=" + peer, std::string("CONNECT_TIME=") + seconds,
            std::string("BYTES_SENT=") + sent, std::string("BYTES_RCVD=") + rcvd};
}

const std::vector<std::string> hostile_names = {
    "$(touch /tmp/pwned)",
    "`touch /tmp/pwned`",
    "bob; touch /tmp/pwned",
    "bob && touch /tmp/pwned #",
    "-e",
    "*",
    ".*",
    "^",
    "bob",            // a prefix of bobby
    "bobby\talice",   // a tab: the PPPoE files' separator
    "alice 1 2 3",    // blank-separated fields of its own
    "x\nalice 1 1 1", // a line of its own
    "a'b\"c\\d",
    "../../tmp/pwned",
    "",
};

bool pwned() {
    return access("/tmp/pwned", F_OK) == 0;
}

} // namespace ppp_server_test
