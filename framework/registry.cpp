// service_table, generated from framework/services.def. The subsystem headers
// are included so that the compiler checks each generated declaration against
// the one its subsystem gives, and each row's dependency keys against the
// constant its stop drops the snapshot with.
#include "framework/services.h"

#include <string_view>

#include "boot/boot.h"
#include "firewall/firewall.h"
#include "network/network.h"
#include "services/aux_daemons.h"
#include "services/chilli.h"
#include "services/ddns.h"
#include "services/dnsmasq.h"
#include "services/management.h"
#include "services/openvpn.h"
#include "services/portals.h"
#include "services/pppoe_server.h"
#include "services/pptpd.h"
#include "services/routing_daemons.h"
#include "services/tools.h"
#include "wireless/wireless.h"

// The board hooks: nothing to do on this board.
void start_arch_defaults() {}
void start_devinit_arch() {}
void start_drivers() {}
void stop_drivers() {}
void start_drivers_net() {}
void start_overclocking() {}

namespace {

#define QZ_TEXT_ABSENT_CHECK(n, field, text)
#define QZ_TEXT_PRESENT_CHECK(n, field, text)                                                      \
    static_assert(std::string_view(text) == n##_deps_keys,                                         \
                  "the dependency keys of " #n " differ from " #n "_deps_keys");

#define QZ_SERVICE(n, start_col, stop_col, restart_col, main_col, deps_col, proc_col)              \
    QZ_TEXT_FIELD(deps_col, n, deps, CHECK)
#include "framework/services.def"
#undef QZ_SERVICE

} // namespace

// The deps and proc operations return their row's text.
#define QZ_TEXT_ABSENT_DEF(n, field, text)
#define QZ_TEXT_PRESENT_DEF(n, field, text)                                                        \
    const char *n##_##field() {                                                                    \
        return text;                                                                               \
    }
#define QZ_SERVICE(n, start_col, stop_col, restart_col, main_col, deps_col, proc_col)              \
    QZ_TEXT_FIELD(deps_col, n, deps, DEF) QZ_TEXT_FIELD(proc_col, n, proc, DEF)
#include "framework/services.def"
#undef QZ_SERVICE

const service_entry service_table[service_count] = {
#define QZ_SERVICE(n, start_col, stop_col, restart_col, main_col, deps_col, proc_col)              \
    {#n,                                                                                           \
     QZ_OP_PTR_##start_col(n),                                                                     \
     QZ_TEXT_FIELD(deps_col, n, deps, PTR),                                                        \
     QZ_TEXT_FIELD(proc_col, n, proc, PTR),                                                        \
     QZ_OP_PTR_##stop_col(n),                                                                      \
     QZ_OP_PTR_##main_col(n),                                                                      \
     QZ_OP_PTR_##restart_col(n)},
#include "framework/services.def"
#undef QZ_SERVICE
};
