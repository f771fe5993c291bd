/*
 * Asks iw for its reports through iw_query and reads the text line by line: lines_of cuts the
 * output into views and value_after takes the number from a labelled line. The views point into
 * the captured string, which therefore has to outlive them. A failed run and an answer without a
 * match differ in getassoclist, -1 against 0, while getWifiInfo gives none for both.
 */
#include "platform/wlstation.h"

#include <cstdlib>
#include <vector>

#include "platform/shutils.h"
#include "platform/validate.h"

std::optional<std::string> iw_query(std::string_view ifname, std::vector<std::string> args) {
    // The name is checked here for all callers, yet iw gets it only through the words they put in
    // args.
    if (!valid_ifname(ifname)) return std::nullopt;
    args.insert(args.begin(), "iw");
    std::string out;
    if (eval_capture(args, out, 5) != 0) return std::nullopt;
    return out;
}

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final newline adds no empty line, but a blank line in the middle is kept: "a\n\nb\n" gives
    // "a", "" and "b".
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        lines.push_back(text.substr(0, eol));
        if (eol == std::string_view::npos) break;
        text.remove_prefix(eol + 1);
    }
    return lines;
}

} // namespace

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

namespace {

// The integer after "<key>:" on a line that starts with it ("signal: -52 [..] dBm").
std::optional<int> value_after(std::string_view line, std::string_view key) {
    line = trimmed(line);
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") return std::nullopt;
    std::string rest(trimmed(line.substr(key.size() + 1)));
    char *end = nullptr;
    const long v = std::strtol(rest.c_str(), &end, 10);
    // strtol stops at the first character that is no digit, so "-52 [-55, -54] dBm" gives -52; the
    // range keeps the cast to int exact.
    if (end == rest.c_str() || v < -1000 || v > 1000) return std::nullopt;
    return static_cast<int>(v);
}

} // namespace

int getassoclist(std::string_view ifname) {
    const auto out = iw_query(ifname, {"dev", std::string(ifname), "station", "dump"});
    if (!out) return -1;
    int count = 0;
    for (std::string_view line : lines_of(*out))
        if (line.starts_with("Station ")) ++count;
    return count;
}

std::optional<int> getWifiInfo(std::string_view ifname, int item) {
    if (item == 1) {
        const auto out = iw_query(ifname, {"dev", std::string(ifname), "station", "dump"});
        if (!out) return std::nullopt;
        for (std::string_view line : lines_of(*out))
            if (auto v = value_after(line, "signal")) return v;
        return std::nullopt;
    }
    if (item != 2) return std::nullopt;
    const auto out = iw_query(ifname, {"dev", std::string(ifname), "survey", "dump"});
    if (!out) return std::nullopt;
    // Each channel is a block starting "Survey data from <if>"; the one in use says so.
    bool in_use = false;
    for (std::string_view line : lines_of(*out)) {
        // Each block starts unmarked, so the noise of another channel is not taken for that of the
        // one in use.
        if (line.starts_with("Survey data")) in_use = false;
        if (trimmed(line).starts_with("frequency:") && line.find("[in use]") != line.npos)
            in_use = true;
        if (!in_use) continue;
        if (auto v = value_after(line, "noise")) return v;
    }
    return std::nullopt;
}
