// Dependency key lists of the services that have a start decision, shared by
// their deps operations and their stops (which drop the snapshot).
#pragma once

inline constexpr char notifier_deps_keys[] = "warn_enabled";
inline constexpr char ttraff_deps_keys[] = "ttraff_enable ttraff_iface wan_proto";
inline constexpr char vncrepeater_deps_keys[] = "vncr_enable";
inline constexpr char vpn_modules_deps_keys[] = "pptp_pass";
inline constexpr char wol_deps_keys[] = "wol_enable";
