#include "framework/pending.h"
#include "framework/services.h"

void start_dns_clear_resolv() { not_built("start_dns_clear_resolv"); }
void start_dnsmasq() { not_built("start_dnsmasq"); }
void stop_dnsmasq() { not_built("stop_dnsmasq"); }
