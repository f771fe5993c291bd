// The rule file /tmp/.ipt and its line writers. Lines are collected in one
// string and written once, so a build costs one file write whatever its size.
#include "firewall/firewall.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

std::string deferred_rules;

namespace {

std::string rule_text;

// Line breaks are allowed only where the text itself is a multi-line block
// (table headers, chain declarations, the deferred rules). Every byte of the
// rule file passes here, so whole words are tested at a time; only a word that
// holds a byte below 0x20 or 0x7f is looked at byte by byte.
bool bad_char(std::string_view text, bool allow_newline) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto bad_byte = [allow_newline](unsigned char u) {
        return (u < 0x20 && !(u == '\n' && allow_newline)) || u == 0x7f;
    };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        memcpy(&w, text.data() + i, 8);
        const uint64_t del = w ^ (0x7f * ones);
        // A byte below 0x20 (or with its top bit set, checked below), or 0x7f.
        if ((((w - 0x20 * ones) & ~w) | ((del - ones) & ~del)) & highs) {
            for (size_t j = i; j < i + 8; ++j)
                if (bad_byte(static_cast<unsigned char>(text[j]))) return true;
        }
    }
    for (; i < text.size(); ++i)
        if (bad_byte(static_cast<unsigned char>(text[i]))) return true;
    return false;
}

// Formats onto the end of `out` without an intermediate copy; the offset
// where the text starts, or npos when formatting failed (`out` unchanged).
size_t append_format(std::string &out, const char *fmt, va_list ap) {
    const size_t start = out.size();
    size_t room = 256;
    for (int pass = 0; pass < 2; ++pass) {
        out.resize(start + room);
        va_list again;
        va_copy(again, ap);
        int n = vsnprintf(out.data() + start, room, fmt, again);
        va_end(again);
        if (n < 0) break;
        if (static_cast<size_t>(n) < room) {
            out.resize(start + static_cast<size_t>(n));
            return start;
        }
        room = static_cast<size_t>(n) + 1;
    }
    out.resize(start);
    return std::string::npos;
}

void append_line(const char *prefix, std::string_view text) {
    if (bad_char(text, prefix == nullptr)) {
        fw_left_out("rule", text, "control character in a value");
        return;
    }
    if (prefix) {
        rule_text += prefix;
        rule_text += ' ';
    }
    rule_text += text;
    rule_text += '\n';
}

void vwrite(const char *prefix, const char *fmt, va_list ap) {
    const size_t before = rule_text.size();
    if (prefix) {
        rule_text += prefix;
        rule_text += ' ';
    }
    const size_t at = append_format(rule_text, fmt, ap);
    if (at == std::string::npos) {
        rule_text.resize(before);
        return;
    }
    if (bad_char(std::string_view(rule_text).substr(at), prefix == nullptr)) {
        const std::string text = rule_text.substr(at);
        rule_text.resize(before);
        fw_left_out("rule", text, "control character in a value");
        return;
    }
    rule_text += '\n';
}

} // namespace

namespace {
// Programs the builders ask for while the text is generated; they run, in
// order, once the file is written and before it is loaded. A module list goes
// through insmod(), which runs nothing for a module the kernel has already.
struct queued_command {
    std::vector<std::string> argv;
    bool silent = false;
    std::string modules;
};
std::vector<queued_command> queued_commands;
} // namespace

void ipt_begin() {
    rule_text.clear();
    rule_text.reserve(64 * 1024);
    queued_commands.clear();
}

void fw_queue_command(std::vector<std::string> argv, bool silent) {
    queued_commands.push_back({std::move(argv), silent, {}});
}

void fw_queue_modules(std::string_view list) {
    queued_commands.push_back({{}, true, std::string(list)});
}

void fw_run_queued_commands() {
    for (const queued_command &c : queued_commands) {
        if (c.argv.empty())
            insmod(c.modules);
        else
            _evalpid(c.argv, c.silent ? ">/dev/null" : nullptr, 0, nullptr);
    }
    queued_commands.clear();
}

int ipt_save() {
    if (write_file_atomic(ipt_path, rule_text, 0600) == 0) return 0;
    // A directory in the way (planted in /tmp) would stop every build.
    std::string aside;
    if (move_dir_aside(ipt_path, &aside) != 0) return -1;
    qz_loginfo("firewall", "a directory was in the way of %s, moved to %s", ipt_path,
               aside.c_str());
    return write_file_atomic(ipt_path, rule_text, 0600);
}

const std::string &ipt_text() {
    return rule_text;
}

void ipt_write(const char *prefix, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwrite(prefix, fmt, ap);
    va_end(ap);
}

#define QZ_IPT_WRITER(name, prefix)                                                                \
    void name(const char *fmt, ...) {                                                              \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        vwrite(prefix, fmt, ap);                                                                   \
        va_end(ap);                                                                                \
    }

QZ_IPT_WRITER(ipt_prerouting, "-A PREROUTING")
QZ_IPT_WRITER(ipt_postrouting, "-A POSTROUTING")
QZ_IPT_WRITER(ipt_insert_postrouting, "-I POSTROUTING")
QZ_IPT_WRITER(ipt_forward, "-A FORWARD")
QZ_IPT_WRITER(ipt_input, "-A INPUT")
QZ_IPT_WRITER(ipt_upnp, "-A upnp")
QZ_IPT_WRITER(ipt_append, "-A")
QZ_IPT_WRITER(ipt_raw_line, nullptr)

#undef QZ_IPT_WRITER

void ipt_raw_text(std::string_view text) {
    append_line(nullptr, text);
}

void defer_rule(std::string_view text) {
    deferred_rules += text;
}

void defer_rulef(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const size_t before = deferred_rules.size();
    const size_t at = append_format(deferred_rules, fmt, ap);
    va_end(ap);
    if (at != std::string::npos && bad_char(std::string_view(deferred_rules).substr(at), true)) {
        const std::string text = deferred_rules.substr(at);
        deferred_rules.resize(before);
        fw_left_out("rule", text, "control character in a value");
    }
}
