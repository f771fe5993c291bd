// The SNMP start reloads or replaces a running snmpd itself.
#include "services/management.h"

void restart_snmp() {
    start_snmp();
}
