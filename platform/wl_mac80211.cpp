// Whether an interface belongs to a mac80211 radio: the kernel links every
// such interface to its wiphy in sysfs.
#include <string>

#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"

bool is_mac80211(std::string_view ifname) {
    if (!valid_ifname(ifname)) return false;
    return f_exists("/sys/class/net/" + std::string(ifname) + "/phy80211");
}
