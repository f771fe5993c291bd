/*
 * Puts an interface name into a request and passes it to the kernel, which writes any answer back
 * into the same struct.
 */
#include "platform/netif_ioctl.h"

#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/unique_fd.h"

bool set_ifr_name(struct ifreq &ifr, const std::string &name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    // The size check above leaves room for the NUL.
    memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
    return true;
}

int netif_ioctl(unsigned long request, void *arg) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    return ioctl(fd.get(), request, arg) == 0 ? 0 : -1;
}
