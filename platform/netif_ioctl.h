// Interface ioctls on a throw-away socket of the caller's network namespace.
#pragma once

#include <net/if.h>
#include <string>

// Fills ifr_name; false when the name is empty or longer than IFNAMSIZ - 1.
bool set_ifr_name(struct ifreq &ifr, const std::string &name);
// One ioctl on a fresh AF_INET datagram socket; 0 on success, -1 otherwise.
int netif_ioctl(unsigned long request, void *arg);
