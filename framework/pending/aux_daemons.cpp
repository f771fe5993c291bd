/*
 * Answers the start and stop calls of the auxiliary daemons with one log line each, launching and
 * killing no process. Each body passes __func__, so the logged name follows the function if it is
 * renamed. The operations share no state: a stop needs no earlier start, and calls may repeat or
 * come in any order.
 */
#include "services/aux_daemons.h"
#include "framework/pending.h"

void start_dhcpfwd() {
    not_built(__func__);
}
void stop_dhcpfwd() {
    not_built(__func__);
}
// Only the start logs here; stop_hwmon is an empty function in small_ops.cpp.
void start_hwmon() {
    not_built(__func__);
}
void start_igmprt() {
    not_built(__func__);
}
void stop_igmprt() {
    not_built(__func__);
}
void start_iptqueue() {
    not_built(__func__);
}
void stop_iptqueue() {
    not_built(__func__);
}
void start_notifier() {
    not_built(__func__);
}
void stop_notifier() {
    not_built(__func__);
}
void start_nstxd() {
    not_built(__func__);
}
void stop_nstxd() {
    not_built(__func__);
}
void stop_ntpc() {
    not_built(__func__);
}
void start_pppoerelay() {
    not_built(__func__);
}
void stop_pppoerelay() {
    not_built(__func__);
}
// start_wan_service in small_ops.cpp calls the stop and then this start, so one run logs both
// names.
void start_process_monitor() {
    not_built(__func__);
}
void stop_process_monitor() {
    not_built(__func__);
}
void start_radio_timer() {
    not_built(__func__);
}
void stop_radio_timer() {
    not_built(__func__);
}
void start_resetbutton() {
    not_built(__func__);
}
void stop_resetbutton() {
    not_built(__func__);
}
void start_stabridge() {
    not_built(__func__);
}
void stop_stabridge() {
    not_built(__func__);
}
void start_ttraff() {
    not_built(__func__);
}
void stop_ttraff() {
    not_built(__func__);
}
void start_upnpd() {
    not_built(__func__);
}
void stop_upnpd() {
    not_built(__func__);
}
void start_vncrepeater() {
    not_built(__func__);
}
void stop_vncrepeater() {
    not_built(__func__);
}
void start_watchdog() {
    not_built(__func__);
}
void stop_watchdog() {
    not_built(__func__);
}
void start_wland() {
    not_built(__func__);
}
void stop_wland() {
    not_built(__func__);
}
void start_wol() {
    not_built(__func__);
}
void stop_wol() {
    not_built(__func__);
}
