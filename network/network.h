// The LAN and WAN networking subsystem: its operations and the routines
// other subsystems call.
#pragma once

#include <string>

// ---- Operations ----------------------------------------------------------------
// LAN and WAN
void start_lan();
void stop_lan();
void start_wan_boot();
void start_wan_redial();
void stop_wan();
// DHCP client
void stop_dhcpc();
int dhcpc_main(int argc, char **argv);
int dhcpc_tv_main(int argc, char **argv);
// PPP links
void start_force_to_dial();
void stop_force_to_dial();
int ipup_main(int argc, char **argv);
int ipdown_main(int argc, char **argv);
void start_l2tp_boot();
void start_l2tp_redial();
void stop_l2tp();
void start_pppmodules();
void stop_pppmodules();
void stop_pppoe();
void stop_pppoe_dual();
void stop_pptp();
void start_redial();
void stop_redial();
// Static and policy routing
void start_duallink();
void start_set_routes();
// Bridges, VLANs and bonding
void start_bonding();
void stop_bonding();
void start_bridgesif();
void stop_bridgesif();
void start_bridging();
void stop_bridging();
void start_config_vlan();
int getbridge_main(int argc, char **argv);
void start_hotplug_net();
void stop_hotplug_net();
int setportprio_main(int argc, char **argv);
void start_setup_vlans();
void start_vlantagging();
void stop_vlantagging();
// IPv6
int dhcp6c_state_main(int argc, char **argv);
void start_dhcp6c();
void stop_dhcp6c();
void start_dhcp6s();
void stop_dhcp6s();
void start_ipv6();
void stop_ipv6();
void start_radvd();
void stop_radvd();
void restart_radvd();
// Heartbeat login client and legacy PPPoE client
int disconnected_pppoe_main(int argc, char **argv);
int hb_connect_main(int argc, char **argv);
int hb_disconnect_main(int argc, char **argv);
void start_heartbeat_boot();
void stop_heartbeat_boot();
void start_heartbeat_redial();
void stop_heartbeat_redial();
void stop_heartbeat();

// ---- Routines ------------------------------------------------------------------
void start_wan(int redial);               // shared by wan_boot and wan_redial
void wan_done(const std::string &ifname); // the single WAN-up completion
void start_heartbeat(int redial);
void start_l2tp(int redial);

// ---- LAN bring-up (lan.cpp, lan_mac.cpp; apply_lan_mac: platform/utils.h) -----
// The derived WAN MAC as MAC text ("" when the system MAC is unknown); the
// LAN side's base MAC is get_lan_base_mac (platform/utils.h).
std::string get_wan_mac();
// Adds one interface to its bridge, or gives it its own address when
// "<ifname>_bridged" is 0.
void attach_lan_interface(const std::string &ifname);

// ---- WAN connection start (wan.cpp, wan_pppoe.cpp) -------------------------
bool is_station_wan(); // the WAN is a wireless client link (getSTA)
// Writes /tmp/ppp/options.pppoe for PPPoE on `nic`: the "pppoe" variant of the
// WAN start, or with `dual` the "pppoe_dual" variant (no "connect true", no
// demand block, "ipv6 ," for IPv6). Refuses (logs, writes nothing, returns
// false) values holding a control character.
bool write_pppoe_options(const std::string &nic, bool dual);
// Writes /tmp/ppp/pap-secrets and /tmp/ppp/chap-secrets (mode 0600). Returns
// false, after perror with the path, when one cannot be written; false with a
// log line when user or password holds a control character.
bool write_ppp_secrets(const std::string &user, const std::string &password);
// Links /tmp/ppp/ip-up and /tmp/ppp/ip-down to /sbin/rc (replacing what was there).
void link_ppp_hooks();
// /tmp/ppp as a directory of root's own, mode 0755 (whatever was there
// replaced): its hooks and secrets are root's. False, after perror, when it
// cannot be made.
bool make_ppp_dir();

// ---- DHCP client and WAN-up completion --------------------------------------
// While one of these lives, this process holds the WAN lock: the WAN-up
// completion and the DHCP events that store a lease and lead to it run one at
// a time across processes (a lease's store, address and restarts never
// interleave with another's). Taken once per process, however deeply nested;
// a holder that keeps it past a minute is given up on, logged.
class wan_serialized {
  public:
    wan_serialized();
    ~wan_serialized();
    wan_serialized(const wan_serialized &) = delete;
    wan_serialized &operator=(const wan_serialized &) = delete;
};

// Starts udhcpc on `wan_ifname`. A null `pidfile` means "/var/run/udhcpc.pid"
// and marks the WAN client (which gets the host name, vendor class and
// requested address); a null `script` means "/tmp/dhcpc".
void start_dhcpc(const char *wan_ifname, const char *pidfile, const char *script);
// The VLAN priority marking of the router's own WAN traffic (egress map,
// mangle marks; the IPv6 ones too when ipv6_enable is 1), for `ifname`.
void set_vlan_priority(const std::string &ifname);

// ---- LAN ---------------------------------------------------------------------
// Applies the configured spanning-tree state of `bridge` (the bridge settings).
void apply_bridge_stp(const std::string &bridge);

// ---- PPP links -----------------------------------------------------------------
// Writes /tmp/ppp/options.pptp. False, with the old file removed and a log
// line, when `server` is no host name or dotted quad, wan_ipaddr no dotted
// quad or the user holds a control character: pppd is not to be started.
// A file that cannot be written is reported and the old one kept (true).
bool write_pptp_options(const std::string &server, const std::string &user);
void start_pppoe_dual(int redial);
// The address of tunnel server `name` resolved through `gateway` on `ifname`:
// host routes to the DNS servers and a default route for the lookup, removed
// again afterwards. "0.0.0.0" when it does not resolve.
std::string resolve_tunnel_server(const std::string &ifname, const std::string &gateway,
                                  const std::string &name);

// ---- Legacy PPPoE client ---------------------------------------------------------
// Starts pppoecd for session `index` (0 or 1).
void start_pppoecd(int index);

// ---- IPv6 ------------------------------------------------------------------------
// Removes the 6to4/6rd tunnel `name` and the LAN's global addresses, or the
// IPv6-in-IPv4 tunnel ip6tun, as ipv6_typ says.
void teardown_ipv6_tunnel(const std::string &name);
// Builds ip6tun to the broker anew (the settings' addresses checked first).
void setup_ipv6in4_tunnel(const std::string &name);
