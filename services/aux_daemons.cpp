// The auxiliary daemons' operations that are written so far.
#include "services/aux_daemons.h"

#include "platform/steps.h"
#include "services/ddns.h"

// The hardware monitor leaves nothing running to stop.
void stop_hwmon() {}

void start_wan_service() {
    static constexpr step restarts[] = {
        {"stop_process_monitor", stop_process_monitor},
        {"stop_ddns", stop_ddns},
        {"start_process_monitor", start_process_monitor},
        {"start_ddns", start_ddns},
    };
    run_steps(restarts);
}
