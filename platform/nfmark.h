// Firewall marks of the services that mark packets. The 32-bit mark is shared:
// each service owns a field of its own, so one service's mark never changes
// another's.
#pragma once

#include <string>
#include <string_view>

// The "value/mask" text (hexadecimal) of mark `mark` of a service ("QOS",
// "HOTSPOT" or "FORWARD"), as iptables' MARK target and mark match take it;
// "" for another service or a mark its field cannot hold.
std::string get_NFServiceMark(std::string_view service, unsigned long mark);
