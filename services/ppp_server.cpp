// What the PPTP and PPPoE servers share.
#include "services/ppp_server.h"

#include <sys/stat.h>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

// Builds configuration lines, shell fragments and record files from settings and session data. The
// line builders return one finished line or an empty string, so callers can join results without
// testing them; a value that fails its check is logged and left out. The statistics helpers copy a
// database between its live and saved places. rewrite_records changes a record file under a lock,
// using for_each_line to walk it. The counter helpers turn bad or overflowing numbers into defined
// values instead of failing.
std::string number_line(const char *tag, const char *option, const char *key) {
    const std::string v = nvram_safe_get(key);
    if (v.empty()) return "";
    std::optional<std::string> n = decimal_text(v, 0, INT32_MAX);
    if (!n) {
        qz_log_left_out(tag, key, v, "not a decimal number");
        return "";
    }
    return std::string(option) + " " + *n + "\n";
}

// Passes only text that decimal_text hands back unchanged. A refused value has no result, which
// compares unequal, so it gives false; 0 lies below the range.
bool positive_decimal(std::string_view v) {
    return decimal_text(v, 1, INT32_MAX) == v;
}

std::string ipv4_line(const char *tag, const char *option, std::string_view key,
                      std::string_view value, std::string_view unset_value) {
    // Both an empty value and the caller's own word for "unset" give no line and no log entry.
    if (value.empty() || value == unset_value) return "";
    if (!valid_ipv4(value)) {
        qz_log_left_out(tag, key, value, "not an IPv4 address");
        return "";
    }
    return std::string(option) + " " + std::string(value) + "\n";
}

std::string upstream_dns_lines(const char *tag) {
    std::string lines;
    for (const std::string &server : get_dns_list(0))
        lines += ipv4_line(tag, "ms-dns", "wan_get_dns", server);
    return lines;
}

// An empty port gives the bare host, leaving the port to the reader of the text. A bad port drops
// the whole server rather than quietly using another port: "radius" with 1812 gives "radius:1812",
// with "abc" an empty string. The host itself is not checked here.
std::string radius_server(const char *tag, const std::string &host, const char *port_key) {
    const std::string port = nvram_safe_get(port_key);
    if (port.empty()) return host;
    std::optional<std::string> p = port_text(port);
    if (!p) {
        qz_log_left_out(tag, port_key, port, "not a port");
        return "";
    }
    return host + ":" + *p;
}

bool radius_secret_ok(const char *tag, const char *key, std::string_view secret) {
    // The secret is taken or refused whole; no blanks are trimmed from it.
    if (!secret.empty() && !has_control_chars(secret) && secret.find(' ') == std::string_view::npos)
        return true;
    // Never the value: it is a secret.
    qz_loginfo(tag, "%s is empty or holds a blank or control character, left out", key);
    return false;
}

// In the script $1 is the PPP interface and names the radattr file the rates come from. Incoming
// traffic is policed at ingress, outgoing traffic shaped with tbf. An upstream value of 2048 gives
// "rate 2048kbit burst 2048kbit"; a missing value, 0 or one that is not all digits leaves that
// direction as it is.
std::string radius_rate_limit_lines() {
    // Each direction takes its own qdisc away before adding it, so an
    // upstream limit survives the downstream one.
    return "rate() { awk -v a=\"$1\" 'tolower($1) == a && $2 ~ /^[0-9]+$/ { print $2; exit }' "
           "\"/var/run/radattr.$2\" 2>/dev/null; }\n"
           "IN=$(rate rp-upstream-speed-limit \"$1\")\n"
           "OUT=$(rate rp-downstream-speed-limit \"$1\")\n"
           "if [ -n \"$IN\" ] && [ \"$IN\" -gt 0 ]; then\n"
           "\ttc qdisc del dev \"$1\" ingress\n"
           "\ttc qdisc add dev \"$1\" handle ffff: ingress\n"
           "\ttc filter add dev \"$1\" parent ffff: protocol ip prio 50 u32 match ip src "
           "0.0.0.0/0 police rate \"$IN\"kbit burst \"$IN\"kbit drop flowid :1\n"
           "fi\n"
           "if [ -n \"$OUT\" ] && [ \"$OUT\" -gt 0 ]; then\n"
           "\ttc qdisc del root dev \"$1\"\n"
           "\ttc qdisc add dev \"$1\" root tbf rate \"$OUT\"kbit latency 50ms burst "
           "\"$OUT\"kbit\n"
           "fi\n";
}

std::string radius_rate_limit_removal() {
    // Removes both directions whether or not each was set; tc merely reports an error for one that
    // is absent.
    return "tc qdisc del root dev \"$1\"\ntc qdisc del dev \"$1\" ingress\n";
}

bool peer_db_persistent() {
    // All four USB settings must agree before the drive counts; a mounted /jffs is enough by
    // itself.
    return (nvram_matchi("usb_enable", 1) && nvram_matchi("usb_storage", 1) &&
            nvram_matchi("usb_automnt", 1) && nvram_match("usb_mntpoint", "jffs")) ||
           jffs_mounted();
}

namespace {

// Statistics files stay well below this; a larger one is no database of ours.
constexpr size_t peer_db_limit = 4 << 20;

bool read_db(const std::string &path, std::string &out) {
    // The limit 4 << 20 is 4194304 bytes. Callers treat false as "no database" and leave the
    // target file alone.
    return read_file_limited(path, peer_db_limit, out);
}

} // namespace

void fetch_peer_db(const char *tag, const std::string &saved, const std::string &live) {
    std::string db;
    // With nothing readable saved, the live file stays as it is and nothing is logged.
    if (!read_db(saved, db)) return;
    if (write_file_atomic(live, db) != 0) qz_loginfo(tag, "%s not written", live.c_str());
}

void save_peer_db(const char *tag, const std::string &live, const std::string &saved) {
    std::string db, old;
    if (!read_db(live, db)) return;
    // A shorter live file suggests statistics that were started afresh, so 400 bytes do not
    // replace a saved 900. Equal sizes are saved, and so is a first database with no saved one to
    // compare.
    if (read_db(saved, old) && old.size() > db.size()) {
        qz_loginfo(tag, "%s is smaller than the saved statistics, not saved", live.c_str());
        return;
    }
    if (write_file_atomic(saved, db) != 0) qz_loginfo(tag, "%s not written", saved.c_str());
}

// Returns at least one field, keeping empty ones: "a::b" split at ":" gives "a", "" and "b". The
// fields point into line, so its text must outlive them. sep must not be empty, or the loop would
// not advance.
std::vector<std::string_view> record_fields(std::string_view line, std::string_view sep) {
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
        size_t end = line.find(sep, at);
        fields.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return fields;
        at = end + sep.size();
    }
}

// A final line break adds no empty line at the end, but empty lines in between are passed on:
// "a\n\nb" calls f three times.
void for_each_line(std::string_view text, const std::function<void(std::string_view)> &f) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        f(text.substr(at, end - at));
        at = end + 1;
    }
}

int rewrite_records(const char *tag, const std::string &path, const record_keep &keep,
                    const record_append &append) {
    // Sessions end at the same moment: each rewrite starts from the last.
    UniqueFd lock = lock_path(path + ".lock", 10000);
    // Without the lock the file is not touched, since a rewrite from a stale copy would lose
    // another session's record. The lock is held until the function returns, so it covers both the
    // read and the write.
    if (!lock) {
        qz_loginfo(tag, "%s is locked, not changed", path.c_str());
        return -1;
    }
    const std::string old = read_own_file(path);
    std::string out;
    for_each_line(old, [&](std::string_view line) {
        // Empty lines are dropped, and a last line without a line break gains one, so appended
        // records start on their own line.
        if (!line.empty() && keep(line)) out.append(line).append("\n");
    });
    // append gets the text from before the filtering, so it can still use a record that keep has
    // just refused.
    out += append(old);
    if (write_file_atomic(path, out) == 0) return 0;
    qz_loginfo(tag, "%s not written", path.c_str());
    return -1;
}

uint64_t hook_counter(const char *tag, const char *name, std::string_view value) {
    // A value that does not parse is logged and becomes 0, so the hook can go on with its other
    // values.
    if (std::optional<uint64_t> n = parse_unsigned(value)) return *n;
    qz_log_left_out(tag, name, value, "not a count, taken as 0");
    return 0;
}

uint64_t saturated_sum(uint64_t a, uint64_t b) {
    // Compares before adding, because an unsigned sum would wrap to a small number. With b = 2 and
    // a = UINT64_MAX - 1 the test is true and the result stays at UINT64_MAX.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
