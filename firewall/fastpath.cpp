// The fast path: one of the kernel's forwarding accelerators, chosen by sfe,
// or none. The firewall build, QoS, the timed restrictions and the VPN client
// stop it around their changes and start it again.
#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

#include <string_view>

namespace {

constexpr char shortcut_modules[] = "fast-classifier shortcut-fe-ipv6 shortcut-fe";
constexpr char ecm_modules[] = "ecm hyfi-bridging qca-nss-sfe";

struct engine {
    std::string_view value; // of sfe
    const char *tag;
    const char *started;
    const char *front_end; // ecm's front_end_selection; null for the others
};

constexpr engine engines[] = {
    {"1", "sfe", "shortcut (SFE) forwarding engine successfully started", nullptr},
    {"2", "ctf", "fast path (CTF) forwarding successfully started", nullptr},
    {"3", "ecm-nss", "Enhanced Connection Manager (ECM) forwarding engine successfully started",
     "front_end_selection=1"},
    {"4", "ecm-nss", "shortcut (NSS-SFE) forwarding engine successfully started",
     "front_end_selection=2"},
    {"5", "ecm-nss",
     "Enhanced Connection Manager (ECM+NSS-SFE) forwarding engine successfully started",
     "front_end_selection=4"},
};

// The connection manager lets go of its connections before it is unloaded.
// The entries exist only with its kernel builds; elsewhere the writes fail
// quietly.
void ecm_cleanup() {
    writeproc("/sys/kernel/debug/ecm/front_end_ipv4_stop", "1");
    writeproc("/sys/kernel/debug/ecm/front_end_ipv6_stop", "1");
    writeproc("/sys/kernel/debug/ecm/ecm_db/defunct_all", "1");
}

// Both accelerators out of the kernel, the connection manager after letting go.
void unload_fast_paths() {
    rmmod(shortcut_modules);
    ecm_cleanup();
    rmmod(ecm_modules);
}

void set_ctf(const char *value) {
    writeproc("/proc/ctf", value);
}

const engine *chosen_engine() {
    const std::string sfe = nvram_safe_get("sfe");
    for (const engine &e : engines)
        if (e.value == sfe) return &e;
    return nullptr;
}

} // namespace

void start_sfe() {
    const engine *e = chosen_engine();
    if (!e) {
        unload_fast_paths();
        set_ctf("0");
        return;
    }
    if (e->value == "1") {
        modprobe("ipv6");
        insmod("shortcut-fe shortcut-fe-ipv6 fast-classifier");
        set_ctf("0");
        ecm_cleanup();
        rmmod(ecm_modules);
        writeproc("/sys/fast_classifier/skip_to_bridge_ingress", "1");
    } else if (e->value == "2") {
        unload_fast_paths();
        set_ctf("1");
    } else {
        rmmod(shortcut_modules);
        set_ctf("0");
        eval_va("insmod", "qca-nss-sfe");
        insmod("hyfi-bridging");
        eval_va("insmod", "ecm", e->front_end);
    }
    qz_loginfo(e->tag, "%s", e->started);
}

void stop_sfe() {
    unload_fast_paths();
    set_ctf("0");
    qz_loginfo("sfe", "shortcut forwarding engine successfully stopped");
}

// The conntrack settings stay as the start left them.
void stop_conntrack() {}
