// The kernel module sets of the firewall: the netfilter modules every build
// needs, and the PPTP/GRE pass-through modules behind pptp_pass.
#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

void start_loadfwmodules() {
    insmod("iptable_raw iptable_mangle nf_conntrack_h323 xt_NFLOG xt_length xt_REDIRECT xt_CT "
           "xt_limit xt_TCPMSS xt_connbytes xt_connlimit xt_CLASSIFY xt_recent xt_conntrack "
           "xt_state xt_string xt_LOG xt_iprange xt_tcpmss xt_NETMAP compat_xtables "
           "ipt_MASQUERADE iptable_filter nf_reject_ipv4 ipt_REJECT nf_nat_h323 ipt_TRIGGER "
           "nf_nat_masquerade_ipv4 ipt_ah");
}

// The names run from users to what they use: nf_nat_pptp needs nf_conntrack_pptp, which needs
// nf_conntrack_proto_gre, and the kernel refuses to unload a module that another one still uses.
void stop_vpn_modules() {
    rmmod("nf_nat_pptp nf_conntrack_pptp nf_nat_proto_gre nf_conntrack_proto_gre ip_nat_pptp "
          "ip_nat_proto_gre ip_conntrack_pptp ip_conntrack_proto_gre");
    qz_loginfo("vpn modules", "vpn modules successfully unloaded");
    nvram_delstates(vpn_modules_deps_keys);
}

// Unloads first in either case, so with pptp_pass off this call amounts to a stop, and with it on
// the modules load from a clean start.
void start_vpn_modules() {
    stop_vpn_modules();
    if (!nvram_matchi("pptp_pass", 1)) return;
    struct step {
        const char *modules;
        const char *loaded;
    };
    // The reverse of the unload order: GRE tracking comes first and the PPTP NAT helper last. Each
    // step gives the nf_ and ip_ names of one module, and the log shows the nf_ one.
    static constexpr step steps[] = {
        {"nf_conntrack_proto_gre ip_conntrack_proto_gre", "nf_conntrack_proto_gre"},
        {"nf_nat_proto_gre ip_nat_proto_gre", "nf_nat_proto_gre"},
        {"nf_conntrack_pptp ip_conntrack_pptp", "nf_conntrack_pptp"},
        {"nf_nat_pptp ip_nat_pptp", "nf_nat_pptp"},
    };
    for (const step &s : steps) {
        insmod(s.modules);
        qz_loginfo("vpn modules", "%s successfully loaded", s.loaded);
    }
}
