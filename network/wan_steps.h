// The protocol branches of the WAN start, shared between its source files.
#pragma once

#include <string>

// The "pppoe" branch on the PPP base interface `pppbase`.
void start_wan_pppoe(const std::string &pppbase, int redial);
