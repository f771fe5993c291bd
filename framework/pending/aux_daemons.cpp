#include "framework/pending.h"
#include "framework/services.h"

void start_dhcpfwd() { not_built("start_dhcpfwd"); }
void stop_dhcpfwd() { not_built("stop_dhcpfwd"); }
void start_hwmon() { not_built("start_hwmon"); }
void start_igmprt() { not_built("start_igmprt"); }
void stop_igmprt() { not_built("stop_igmprt"); }
void start_iptqueue() { not_built("start_iptqueue"); }
void stop_iptqueue() { not_built("stop_iptqueue"); }
void start_notifier() { not_built("start_notifier"); }
void stop_notifier() { not_built("stop_notifier"); }
void start_nstxd() { not_built("start_nstxd"); }
void stop_nstxd() { not_built("stop_nstxd"); }
void stop_ntpc() { not_built("stop_ntpc"); }
void start_pppoerelay() { not_built("start_pppoerelay"); }
void stop_pppoerelay() { not_built("stop_pppoerelay"); }
void start_process_monitor() { not_built("start_process_monitor"); }
void stop_process_monitor() { not_built("stop_process_monitor"); }
void start_radio_timer() { not_built("start_radio_timer"); }
void stop_radio_timer() { not_built("stop_radio_timer"); }
void start_resetbutton() { not_built("start_resetbutton"); }
void stop_resetbutton() { not_built("stop_resetbutton"); }
void start_stabridge() { not_built("start_stabridge"); }
void stop_stabridge() { not_built("stop_stabridge"); }
void start_ttraff() { not_built("start_ttraff"); }
void stop_ttraff() { not_built("stop_ttraff"); }
void start_upnpd() { not_built("start_upnpd"); }
void stop_upnpd() { not_built("stop_upnpd"); }
void start_vncrepeater() { not_built("start_vncrepeater"); }
void stop_vncrepeater() { not_built("stop_vncrepeater"); }
void start_watchdog() { not_built("start_watchdog"); }
void stop_watchdog() { not_built("stop_watchdog"); }
void start_wland() { not_built("start_wland"); }
void stop_wland() { not_built("stop_wland"); }
void start_wol() { not_built("start_wol"); }
void stop_wol() { not_built("stop_wol"); }
