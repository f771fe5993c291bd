// The PPTP server's files: where they live and what writes them.
#pragma once

#include <string>

inline constexpr char pptpd_dir[] = "/tmp/pptpd";
inline constexpr char pptpd_connected[] = "/tmp/pptp_connected";
inline constexpr char pptpd_peer_db[] = "/tmp/pptp_peer.db";
inline constexpr char pptpd_saved_dir[] = "/jffs/etc/pptpd";
inline constexpr char pptpd_saved_peer_db[] = "/jffs/etc/pptpd/pptp_peer.db";

// /tmp/pptpd/options.pptpd, pptpd.conf, chap-secrets and, with RADIUS, the
// client files under /tmp/pptpd/radius.
void write_pptpd_options();
void write_pptpd_conf();
void write_pptpd_secrets();
void write_pptpd_radius();
// /tmp/pptpd/ip-up and ip-down.
void write_pptpd_scripts();

// The session records the scripts keep (pptpd_main's "ip-up" and "ip-down"):
// the connected line, and at the end the peer's totals.
int pptpd_session_up(int argc, char **argv);
int pptpd_session_down(int argc, char **argv);
