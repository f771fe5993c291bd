// Placeholders for routines the firewall build calls that other subsystems
// are still building: each writes nothing until its own file lands.
#include "firewall/firewall.h"
#include "framework/pending.h"

// Access restrictions: the step of the FORWARD builder.
void write_restrictions(const std::string &) {
    not_built(__func__);
}
