// The QoS settings lists: entries separated by "|", items by blanks.
#include <charconv>

#include "firewall/qos.h"
#include "platform/utils.h"

namespace {

// Cuts settings text into entries and items and reads numbers from them. qos_services builds on
// qos_entries and qos_number and stops at the first entry it cannot read. list_append_unique goes
// the other way and builds a blank-separated list without repeats.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::vector<qos_entry> qos_entries(std::string_view list) {
    std::vector<qos_entry> out;
    qos_entry entry;
    size_t i = 0;
    while (i < list.size()) {
        if (is_blank(list[i])) {
            ++i;
        } else if (list[i] == '|') {
            // An entry is stored even with no items, as in "a||b", so callers must check the item
            // count before indexing.
            entry.barred = true;
            out.push_back(std::move(entry));
            // Without this reset, barred would stay true for the next entry.
            entry = {};
            ++i;
        } else {
            // A "|" ends an item as a blank does: "eth1 1 2 3 4|eth2" is two entries.
            size_t end = i;
            while (end < list.size() && !is_blank(list[end]) && list[end] != '|')
                ++end;
            entry.items.emplace_back(list.substr(i, end - i));
            i = end;
        }
    }
    if (!entry.items.empty()) out.push_back(std::move(entry));
    return out;
}

bool qos_number(std::string_view text, int &n) {
    if (text.empty()) return false;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // The whole text must be used up: "12x" fails, though n then already holds 12.
    return ec == std::errc() && ptr == end;
}

std::vector<qos_service> qos_services(std::string_view list) {
    std::vector<qos_service> out;
    for (const qos_entry &e : qos_entries(list)) {
        qos_service s;
        if (e.items.size() < 4 || !qos_number(e.items[3], s.level)) break;
        s.name = e.items[0];
        s.type = e.items[1];
        s.ports = e.items[2];
        out.push_back(std::move(s));
    }
    return out;
}

void list_append_unique(std::string &list, std::string_view word) {
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(' ', pos);
        if (end == std::string::npos) end = list.size();
        // Whole words are compared, so "eth1" is still added to a list holding "eth10".
        if (std::string_view(list).substr(pos, end - pos) == word) return;
        pos = end + 1;
    }
    strspcattach(list, word);
}
