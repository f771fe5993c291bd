// Radio count and switching. Radio n is the interface wlan<n>.
#include <dirent.h>
#include <memory>
#include <net/if.h>

#include "platform/shutils.h"
#include "platform/wlutils.h"

namespace {

void switch_radios(int index, bool up) {
    int first = index < 0 ? 0 : index;
    int last = index < 0 ? getdevicecount() - 1 : index;
    for (int n = first; n <= last; ++n) {
        std::string name = "wlan" + std::to_string(n);
        if (if_nametoindex(name.c_str()) == 0) continue;
        ifconfig(name, up ? IFUP : 0, nullptr, nullptr);
    }
}

} // namespace

int getdevicecount() {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir("/sys/class/ieee80211"), closedir);
    if (!dir) return 0;
    int count = 0;
    while (struct dirent *e = readdir(dir.get()))
        if (e->d_name[0] != '.') ++count;
    return count;
}

void radio_on(int index) {
    switch_radios(index, true);
}
void radio_off(int index) {
    switch_radios(index, false);
}
