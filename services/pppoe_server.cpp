// The PPPoE server: pppoe-server on the LAN bridge or another interface,
// with pppd's options, secrets and scripts for each session.
#include "services/pppoe_server.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/ppp_server.h"
#include "services/pppoe_server_files.h"

namespace {

constexpr char tag[] = "pppoe-server";

// A command-line value that must pass `ok`; nothing, logged by key, else.
std::optional<std::string> checked(const std::string &key, bool (*ok)(std::string_view)) {
    const std::string v = nvram_safe_get(key);
    if (ok(v)) return v;
    qz_log_left_out(tag, key, v, v.empty() ? "missing" : "invalid");
    return std::nullopt;
}

// pppoe-server's command line, empty when a value is missing or bad.
std::vector<std::string> server_command() {
    std::optional<std::string> ifname = checked("pppoeserver_interface", valid_ifname);
    if (!ifname) return {};
    std::optional<std::string> local =
        checked(*ifname == "br0" ? "lan_ipaddr" : *ifname + "_ipaddr", valid_ipv4);
    std::optional<std::string> limit = checked("pppoeserver_sessionlimit", positive_decimal);
    std::optional<std::string> count = checked("pppoeserver_clcount", positive_decimal);
    std::optional<std::string> pool = checked("pppoeserver_pool", valid_ipv4);
    if (!local || !limit || !count || !pool) return {};
    return {"pppoe-server", "-k", "-I",  *ifname, "-L",
            *local,         "-i", "-x",  *limit,  "-N",
            *count,         "-R", *pool, "-X",    "/var/run/pppoeserver.pid"};
}

void forward_all_ppp(const char *op) {
    // A deletion of a rule that is not there is no news.
    for (const char *dir : {"-i", "-o"})
        eval_va_silence("/usr/sbin/iptables", op, "FORWARD", dir, "ppp+", "-j", "ACCEPT");
}

} // namespace

bool pppoe_server_wan_is_ppp() {
    return nvram_match("wan_proto", "pppoe") || nvram_match("wan_proto", "pptp") ||
           nvram_match("wan_proto", "pppoe_dual");
}

bool pppoe_server_radius() {
    return !nvram_default_matchi("pppoeradius_enabled", 0, 0);
}

void start_pppoeserver() {
    if (!nvram_matchi("pppoeserver_enabled", 1)) return;
    const std::vector<std::string> command = server_command();
    if (command.empty()) {
        qz_loginfo(tag, "not started");
        return;
    }
    // The scripts are run by root: nobody else may write where they are.
    if (make_private_dir(pppoe_server_dir, 0755) != 0) return;
    write_pppoe_server_options();
    if (pppoe_server_radius())
        write_pppoe_server_radius();
    else
        write_pppoe_server_secrets();
    write_pppoe_server_scripts();
    if (peer_db_persistent()) make_dir("/jffs/etc", 0700);
    make_dir(pppoe_saved_dir, 0700);
    fetch_peer_db(tag, pppoe_saved_peer_db, pppoe_peer_db);
    if (!pppoe_server_wan_is_ppp()) {
        // Deleted first, so starts without a stop between keep one copy.
        forward_all_ppp("-D");
        forward_all_ppp("-I");
    }
    // The module set is the PPP links' own; started as a service of its own.
    eval_va("startservice", "pppmodules", "-f");
    log_eval_argv(command);
}

void stop_pppoeserver() {
    if (!stop_process("pppoe-server", "daemon")) return;
    for (const char *f : {pppoe_connected, "/tmp/pppoeserver/radius/radiusclient.conf",
                          "/tmp/pppoeserver/radius/servers", "/tmp/pppoeserver/ip-up.sh",
                          "/tmp/pppoeserver/ip-down.sh", "/tmp/pppoeserver/pppoe-server-options"})
        remove_file(f);
    if (peer_db_persistent()) {
        make_dir("/jffs/etc", 0700);
        make_dir(pppoe_saved_dir, 0700);
        save_peer_db(tag, pppoe_peer_db, pppoe_saved_peer_db);
    }
    if (!pppoe_server_wan_is_ppp()) forward_all_ppp("-D");
}
