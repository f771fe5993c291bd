/*
 * Runs the real pppd, xl2tpd and ip commands on generated configuration and reports what they made
 * of it. pppd_argv prepares the copied file and command line that pppd_dryrun, pppd_accepts and
 * pppd_reads share, so each call overwrites the same file in /tmp. The remaining helpers set the
 * scene for a hook: a ppp0 link, an exact environment and arguments, a filtered iptables-restore,
 * and a bounded wait on the log.
 */
#include "ppp/ppp_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

namespace ppp_test {

namespace {

bool set_aside(const std::string &line) {
    // The first three must match the whole line, so any other "mppe" setting still reaches pppd.
    // The leading blanks of the PPPoE options are part of the match.
    return line == "mppe required,stateless" || line == "mppc" || line == "nomppc" ||
           line.rfind("plugin ", 0) == 0 || line.rfind(" rp_pppoe_service", 0) == 0 ||
           line.rfind(" host-uniq", 0) == 0 || line.rfind("nic-", 0) == 0;
}

std::vector<std::string> pppd_argv(const std::string &options,
                                   const std::vector<std::string> &extra) {
    std::istringstream in(options);
    std::string copy;
    bool device = false;
    for (std::string line; std::getline(in, line);) {
        if (set_aside(line)) continue;
        device |= line.rfind("pty ", 0) == 0;
        copy += line + "\n";
    }
    write_text("/tmp/pppd-check", copy, 0600);
    // pppd's option parser wants the PPP device to exist.
    write_text("/dev/ppp", "");
    std::vector<std::string> argv = {"/usr/sbin/pppd", "file", "/tmp/pppd-check"};
    // A file with its own "pty" line keeps it; otherwise this pair gives pppd a device.
    if (!device) argv.insert(argv.end(), {"pty", "true"});
    argv.insert(argv.end(), {"dryrun", "nodetach"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

} // namespace

run_result pppd_dryrun(const std::string &options, const std::vector<std::string> &extra) {
    return run_capture(pppd_argv(options, extra));
}

bool pppd_accepts(const std::string &options, const std::vector<std::string> &extra) {
    run_result r = pppd_dryrun(options, extra);
    return (r.status == 0 || r.status == 4) && r.err.find("warning") == std::string::npos;
}

std::string pppd_reads(const std::string &options, const std::string &option,
                       const std::vector<std::string> &extra) {
    std::vector<std::string> argv = pppd_argv(options, extra);
    argv.push_back("dump");
    std::istringstream out(run_capture(argv).out);
    for (std::string line; std::getline(out, line);) {
        // The blank keeps "mtu" from matching a longer option name. An option that is dumped
        // without a value has no blank after it and so gives "".
        if (line.rfind(option + " ", 0) != 0) continue;
        std::string value = line.substr(option.size() + 1);
        // For example "mtu 1492", two tabs and "# (from ...)" gives "1492". Without such a comment
        // find returns npos and the whole value is kept.
        return value.substr(0, value.find("\t\t# "));
    }
    return "";
}

bool xl2tpd_accepts(const std::string &conf, std::string &why) {
    mkdir("/tmp/xl2tpd-check", 0700);
    write_text("/tmp/xl2tpd-check/xl2tpd.conf", conf, 0600);
    run_capture({"ip", "netns", "add", "xl2tpd-check"});
    // With -D the server stays in the foreground, so timeout can end it and exit with 124; a
    // server that gives up by itself returns its own status instead.
    run_result r = run_capture({"ip", "netns", "exec", "xl2tpd-check", "timeout", "2",
                                "/usr/sbin/xl2tpd", "-D", "-c", "/tmp/xl2tpd-check/xl2tpd.conf",
                                "-p", "/tmp/xl2tpd-check/pid", "-C", "/tmp/xl2tpd-check/control"});
    run_capture({"ip", "netns", "del", "xl2tpd-check"});
    why = r.out + r.err;
    // Killed by the time-out while listening: the file was read whole.
    return r.status == 124 && why.find("Listening on IP address") != std::string::npos;
}

run_result ppp_hook(const std::string &hook, const std::vector<std::string> &args,
                    const std::vector<std::string> &env) {
    mkdir("/tmp/ppp", 0755);
    const std::string path = "/tmp/ppp/" + hook;
    // symlink fails on an existing path, so the link of an earlier call goes first.
    unlink(path.c_str());
    symlink("/sbin/rc", path.c_str());
    // env -i drops the test's own variables. The caller's entries come after PATH, so they win
    // over it if they name it again. PATH must be set here, since its value goes straight into a
    // std::string.
    std::vector<std::string> argv = {"env", "-i", "PATH=" + std::string(getenv("PATH")),
                                     "QZ_TRACE=/qz/trace"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv);
}

std::vector<std::string> hook_args(const std::string &ifname, const std::string &local,
                                   const std::string &remote) {
    return {ifname, "/dev/ttyS0", "115200", local, remote, ""};
}

std::string routes() {
    return run_capture({"ip", "-4", "route", "show"}).out;
}

void make_ppp_link(const std::string &local, const std::string &remote) {
    run_capture({"ip", "link", "add", "ppp0", "type", "veth", "peer", "name", "ppp0p"});
    run_capture({"ip", "link", "set", "ppp0p", "up"});
    run_capture({"ip", "link", "set", "ppp0", "up"});
    // This is the step that is checked: it fails when ppp0 does not exist, which also shows up a
    // failed "link add".
    run_result r = run_capture({"ip", "addr", "add", local, "peer", remote, "dev", "ppp0"});
    ASSERT_EQ(r.status, 0) << r.err;
}

bool wait_log_since(size_t from, const std::string &text) {
    // 300 tries with 10 ms between them make the 3 s.
    for (int i = 0; i < 300; i++) {
        if (sandbox_log().find(text, from) != std::string::npos) return true;
        usleep(10000);
    }
    return false;
}

void load_rules_this_kernel_has() {
    // The last argument without a leading dash is taken as the rule file, or stdin if there is
    // none. The real program is called by its full path, so the script cannot find itself through
    // PATH.
    write_text("/qz/stubs/iptables-restore",
               "#!/bin/sh\n"
               "file=\"\"\nfor a; do case $a in -*) ;; *) file=$a ;; esac; done\n"
               "grep -v -E -- '-j TRIGGER|-m webstr|-m layer7|-m ipp2p|-j IMQ|--mac-destination' "
               "\"${file:-/dev/stdin}\" | /usr/sbin/iptables-restore\n",
               0755);
}

} // namespace ppp_test
