// The VNC repeater: viewers (port 5900) and servers (port 5500) meet through
// the router, both reached from the WAN.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/aux_daemons.h"

namespace {

const char *const tag = "vncrepeater";
const char *const ini_path = "/tmp/vncrepeater.ini";
constexpr const char *repeater_ports[] = {"5900", "5500"};

constexpr char repeater_ini[] = "[general]\n"
                                "viewerport=5900\n"
                                "serverport=5500\n"
                                "ownipaddress=0.0.0.0\n"
                                "maxsessions=100\n"
                                "runasuser=root\n"
                                "allowedmodes=3\n"
                                "logginglevel=1\n"
                                "[mode1]\n"
                                "allowedmode1serverport=0\n"
                                "requirelistedserver=0\n"
                                "srvListAllow0=0.0.0.0\n"
                                "[mode2]\n"
                                "requirelistedid=0\n"
                                "[eventinterface]\n"
                                "useeventinterface=false\n";

// The INPUT rule that opens `port` on the WAN interface, for iptables' `op`.
std::vector<std::string> port_rule(const char *op, const std::string &wan, const char *port) {
    return {"iptables", op, "INPUT", "-p", "tcp", "-i", wan, "--dport", port, "-j", "ACCEPT"};
}

} // namespace

void start_vncrepeater() {
    stop_vncrepeater();
    if (!nvram_matchi("vncr_enable", 1)) return;
    // Without a usable WAN interface nothing is opened (an empty -i would
    // match every interface).
    const std::string wan = safe_get_wan_face();
    if (aux_ifname(tag, "wan interface", wan))
        for (const char *port : repeater_ports)
            _evalpid(port_rule("-I", wan, port), nullptr, 0, nullptr);
    if (write_file_atomic(ini_path, repeater_ini) != 0) return;
    log_eval_va("repeater", ini_path);
    qz_loginfo(tag, "daemon successfully started");
}

void stop_vncrepeater() {
    const std::string wan = safe_get_wan_face();
    if (valid_ifname(wan))
        for (const char *port : repeater_ports)
            _evalpid(port_rule("-D", wan, port), ">/dev/null", 0, nullptr);
    stop_process("repeater", "daemon");
    nvram_delstates(vncrepeater_deps_keys);
}
