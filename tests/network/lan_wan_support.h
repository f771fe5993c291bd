// Helpers of the LAN and WAN tests: veth ports named like the board's, and
// the kernel's view of an interface.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"

// A veth port `name` whose peer "<name>p" is up, so the port has a carrier.
inline void add_veth(const std::string &name) {
    run_capture({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"});
    run_capture({"ip", "link", "set", name + "p", "up"});
}

// The board type getRouterBrand reports (0: none of the known ones).
inline void set_board(int board) {
    write_text("/etc/qz_board", "type=" + std::to_string(board) + "\n");
}

inline std::string link_line(const std::string &name) {
    return run_capture({"ip", "-o", "link", "show", "dev", name}).out;
}
inline std::string addr_line(const std::string &name) {
    return run_capture({"ip", "-o", "-4", "addr", "show", "dev", name}).out;
}
inline bool is_bridged_in(const std::string &port, const std::string &bridge) {
    return link_line(port).find(" master " + bridge + " ") != std::string::npos;
}
inline bool has_flag(const std::string &name, const std::string &flag) {
    std::string l = link_line(name);
    size_t open = l.find('<'), close = l.find('>');
    if (open == std::string::npos || close == std::string::npos) return false;
    std::string flags = "," + l.substr(open + 1, close - open - 1) + ",";
    return flags.find("," + flag + ",") != std::string::npos;
}
inline std::string mac_of(const std::string &name) {
    std::string mac;
    get_hwaddr(name, mac);
    return mac;
}
inline int mtu_of(const std::string &name) {
    std::string l = link_line(name);
    size_t at = l.find(" mtu ");
    return at == std::string::npos ? -1 : std::stoi(l.substr(at + 5));
}

// The calls of a program started in the background: waits up to 3 s for its
// first call to reach the trace.
inline std::vector<std::string> launched(const std::string &program) {
    for (int i = 0; i < 300; ++i) {
        std::vector<std::string> out = calls_of(program);
        if (!out.empty()) return out;
        usleep(10000);
    }
    return {};
}

// Puts a wrapper for `program` first on PATH that records each call in the
// trace and then runs the real one: the calls are seen, their effects are real.
inline void record_calls(const std::string &program, const std::string &real) {
    write_text("/qz/stubs/" + program,
               "#!/bin/sh\nline=" + program +
                   "\nfor a; do line=\"$line $a\"; done\n"
                   "exec 9>>/qz/trace\nflock 9\nprintf '%s\\n' \"$line\" >&9\nexec 9>&-\n"
                   "exec " +
                   real + " \"$@\"\n",
               0755);
}
