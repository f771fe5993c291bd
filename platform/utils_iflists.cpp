// Interface lists by kind, from the kernel's list of this network namespace.
#include <string>
#include <string_view>

#include "platform/shutils.h"
#include "platform/utils.h"

std::string getIfList(std::string_view prefix) {
    std::string list;
    for (const std::string &name : split_words(getIfLists()))
        if (name.starts_with(prefix)) strspcattach(list, name);
    return list;
}

std::string getIfListB() {
    std::string list;
    for (const std::string &name : split_words(getIfLists()))
        if (isbridge(name)) strspcattach(list, name);
    return list;
}
