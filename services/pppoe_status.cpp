// The PPPoE server's status files, kept by its session scripts: sessions
// connected, the users' uptime lines and their totals. Each update matches
// exact fields under the file's lock.
#include <cstdio>
#include <optional>
#include <string>

#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/ppp_server.h"
#include "services/pppoe_server.h"
#include "services/pppoe_server_files.h"

namespace {

constexpr char tag[] = "pppoe-server";

int usage(const char *command, const char *args) {
    printf("usage: %s %s\n", command, args);
    return 1;
}

// A user name as the tab-separated files can hold it.
bool valid_user(std::string_view user) {
    return !user.empty() && !has_control_chars(user);
}

// The first word of a line (up to a tab or blank).
std::string_view line_key(std::string_view line) {
    return line.substr(0, line.find_first_of("\t "));
}

std::string nothing(std::string_view) {
    return "";
}

} // namespace

// addpppoeconnected PID IFNAME ADDRESS USER
int addpppoeconnected_main(int argc, char **argv) {
    if (argc < 5) return usage("addpppoeconnected", "PID IFNAME ADDRESS USER");
    if (!positive_decimal(argv[1]) || !valid_ifname(argv[2]) || !valid_ipv4(argv[3]) ||
        !valid_user(argv[4])) {
        qz_log_left_out(tag, "PEERNAME", argv[4], "session arguments invalid, not recorded");
        return 1;
    }
    const std::string line = strprintf("%s\t%s\t%s\t%s\n", argv[1], argv[2], argv[3], argv[4]);
    auto keep_all = [](std::string_view) { return true; };
    return rewrite_records(tag, pppoe_connected, keep_all, [&](std::string_view) { return line; })
               ? 1
               : 0;
}

// delpppoeconnected PID USER
int delpppoeconnected_main(int argc, char **argv) {
    if (argc < 3) return usage("delpppoeconnected", "PID USER");
    const std::string pid = argv[1], user = argv[2];
    int status = 0;
    if (positive_decimal(pid)) {
        auto other = [&](std::string_view l) { return record_fields(l, "\t")[0] != pid; };
        status |= rewrite_records(tag, pppoe_connected, other, nothing);
    } else {
        qz_log_left_out(tag, "PPPD_PID", pid, "not a process id");
        status = 1;
    }
    if (valid_user(user)) {
        auto other = [&](std::string_view l) { return line_key(l) != user; };
        status |= rewrite_records(tag, pppoe_uptime, other, nothing);
    } else {
        qz_log_left_out(tag, "PEERNAME", user, "not a user name");
        status = 1;
    }
    return status ? 1 : 0;
}

// addpppoetime USER SECONDS SENT RECEIVED (the user's new totals)
int addpppoetime_main(int argc, char **argv) {
    if (argc < 5) return usage("addpppoetime", "USER SECONDS SENT RECEIVED");
    const std::string user = argv[1];
    std::optional<std::string> c = decimal_text(argv[2]), s = decimal_text(argv[3]),
                               r = decimal_text(argv[4]);
    if (!valid_user(user) || !c || !s || !r) {
        qz_log_left_out(tag, "PEERNAME", user, "totals invalid, not recorded");
        return 1;
    }
    const std::string line =
        strprintf("%s\t\t%s\t\t%s\t\t%s\n", c->c_str(), s->c_str(), r->c_str(), user.c_str());
    auto other = [&](std::string_view l) {
        std::vector<std::string_view> f = record_fields(l, "\t\t");
        return f.size() < 4 || f[3] != user;
    };
    return rewrite_records(tag, pppoe_peer_db, other, [&](std::string_view) { return line; }) ? 1
                                                                                              : 0;
}
