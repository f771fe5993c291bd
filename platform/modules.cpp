// Kernel modules: one loader run per name of a blank-separated list. Lists
// name the same module under several kernels' names, so failures are normal
// and their messages are discarded.
#include <cctype>

#include "platform/shutils.h"

namespace {

int each_module(const char *tool, std::string_view list) {
    int result = 0;
    for (const auto &name : split_words(list)) {
        int status = _evalpid({tool, name}, ">/dev/null", 0, nullptr);
        if (status != 0) result = status;
    }
    return result;
}

} // namespace

int insmod(std::string_view list) {
    return each_module("insmod", list);
}
int rmmod(std::string_view list) {
    return each_module("rmmod", list);
}
int modprobe(std::string_view list) {
    return each_module("modprobe", list);
}

bool valid_module_name(std::string_view name) {
    if (name.empty() || name.size() > 55 || name.front() == '-') return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

bool module_loaded(std::string_view name) {
    if (!valid_module_name(name)) return false;
    std::string dir(name);
    for (char &c : dir)
        if (c == '-') c = '_';
    // Built-in code has a directory too, but no initstate.
    return f_exists("/sys/module/" + dir + "/initstate");
}
