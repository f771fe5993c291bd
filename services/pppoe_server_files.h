// The PPPoE server's files: where they live and what writes them.
#pragma once

inline constexpr char pppoe_server_dir[] = "/tmp/pppoeserver";
inline constexpr char pppoe_connected[] = "/tmp/pppoe_connected";
inline constexpr char pppoe_uptime[] = "/tmp/pppoe_uptime";
inline constexpr char pppoe_peer_db[] = "/tmp/pppoe_peer.db";
inline constexpr char pppoe_saved_dir[] = "/jffs/etc/pppoeserver";
inline constexpr char pppoe_saved_peer_db[] = "/jffs/etc/pppoeserver/pppoe_peer.db";

// The WAN is itself a PPP link: each session's interface is opened by its
// scripts instead of every ppp interface at once.
bool pppoe_server_wan_is_ppp();

// pppoeradius_enabled not 0: sessions authenticate through RADIUS.
bool pppoe_server_radius();

// /tmp/pppoeserver/pppoe-server-options, chap-secrets (local users) or the
// RADIUS client's files, and the session scripts.
void write_pppoe_server_options();
void write_pppoe_server_secrets();
void write_pppoe_server_radius();
void write_pppoe_server_scripts();
