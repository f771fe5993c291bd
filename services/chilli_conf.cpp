// The daemon's configuration in each mode, one option per line, and the plain
// mode's local user list. A value holding a control character would add a
// line of its own: its line is left out instead. Only the free-text
// chilli_additional is written as it is.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/chilli.h"

namespace {

// Builds the portal daemon's configuration as one string and writes it to a file, either for the
// provider mode or for the plain mode. Settings come from nvram and pass a check before add_line
// puts them in; the provider mode mixes them with the fixed values of chilli_provider. Both modes
// share the helpers for secrets, interface, domains and DNS servers, and these log a bad value by
// its key and go on without its line. The plain configuration only names the user list;
// write_plain_users fills that file separately.
const char *const tag = "chilli";

bool line_ok(std::string_view what, std::string_view value) {
    return line_value_ok(tag, what, value);
}

// Checks nothing itself: a caller passes a constant or a value it has already checked, since a
// line break in the value would start another option.
void add_line(std::string &s, std::string_view keyword, std::string_view value) {
    s += keyword;
    s += ' ';
    s += value;
    s += '\n';
}

// "keyword <setting>", also when the setting is empty.
void setting_line(std::string &s, std::string_view keyword, const char *key) {
    add_checked_line(s, tag, keyword, ' ', key, nvram_safe_get(key));
}

// "keyword <setting>" when the setting is not empty.
void nonempty_line(std::string &s, std::string_view keyword, const char *key) {
    if (!nvram_empty(key)) setting_line(s, keyword, key);
}

// One "uamdomain" line per blank-separated entry of the setting.
void domain_lines(std::string &s, const char *key) {
    const std::string list = nvram_safe_get(key);
    // The list is checked as a whole, so one control character anywhere in it drops all of its
    // uamdomain lines.
    if (list.empty() || !line_ok(key, list)) return;
    std::string entry;
    // foreach_last steps to the entry after position `at`, and an empty entry ends the loop.
    for (size_t at = foreach_first(list, entry, ' ', 64); !entry.empty();
         at = foreach_last(list, at, entry, ' ', 64))
        add_line(s, "uamdomain", entry);
}

// The daemon's interface: the name the rule scripts checked too.
void interface_line(std::string &s, const char *key) {
    const std::string name = nvram_safe_get(key);
    if (valid_ifname(name))
        add_line(s, "dhcpif", name);
    else
        qz_loginfo(tag, "%s is no interface name: no dhcpif line", key);
}

void connection_script_lines(std::string &s, const chilli_context &c) {
    // These paths must stay the same as those make_connection_scripts creates.
    if (!c.persistent) return;
    add_line(s, "conup", "/jffs/etc/chilli/con-up.sh");
    add_line(s, "condown", "/jffs/etc/chilli/con-down.sh");
}

// ---- DNS servers ----------------------------------------------------------

bool usable(const std::string &value) {
    return !value.empty() && value != "0.0.0.0";
}

// The daemon takes IPv4 addresses only; anything else would stop its start.
std::vector<std::string> ipv4_entries(const char *key) {
    std::vector<std::string> out;
    const std::string list = nvram_safe_get(key);
    std::string entry;
    for (size_t at = foreach_first(list, entry, ' ', 64); !entry.empty() && out.size() < 2;
         at = foreach_last(list, at, entry, ' ', 64)) {
        if (valid_ipv4(entry))
            out.push_back(entry);
        else
            qz_loginfo(tag, "%s: an entry that is no IPv4 address is left out", key);
    }
    return out;
}

void dns_line(std::string &s, int n, const std::string &address) {
    add_line(s, "dns" + std::to_string(n), address);
}

// The first two IPv4 entries of a list setting, as dns1 and dns2.
void dns_list_lines(std::string &s, const char *key) {
    // Numbers are given after the filtering, so a rejected entry leaves no gap between dns1 and
    // dns2.
    int n = 0;
    for (const std::string &address : ipv4_entries(key))
        dns_line(s, ++n, address);
}

// `key` as server `n`, when it is usable and an IPv4 address.
void dns_value_line(std::string &s, int n, const char *key) {
    // The number belongs to the setting here: when server 1 is left out, server 2 still appears as
    // dns2.
    const std::string value = nvram_safe_get(key);
    if (!usable(value)) return;
    if (valid_ipv4(value))
        dns_line(s, n, value);
    else
        qz_loginfo(tag, "%s is no IPv4 address, left out", key);
}

bool usable_setting(const char *key) {
    return usable(nvram_safe_get(key));
}

// The first usable source wins and the later ones are not consulted; altdns1 serves only as the
// second server beside a usable sv_localdns.
void provider_dns_lines(std::string &s) {
    if (usable_setting("wan_get_dns")) {
        dns_list_lines(s, "wan_get_dns");
    } else if (usable_setting("wan_dns")) {
        dns_list_lines(s, "wan_dns");
    } else if (usable_setting("sv_localdns")) {
        dns_value_line(s, 1, "sv_localdns");
        dns_value_line(s, 2, "altdns1");
    }
}

// The user's own chilli_dns1 goes before the WAN's servers, with sv_localdns behind it. The last
// branch needs no test because dns_value_line skips unusable values itself, so altdns1 can become
// dns2 here even without sv_localdns.
void plain_dns_lines(std::string &s) {
    if (usable_setting("chilli_dns1")) {
        dns_value_line(s, 1, "chilli_dns1");
        dns_value_line(s, 2, "sv_localdns");
    } else if (usable_setting("wan_get_dns")) {
        dns_list_lines(s, "wan_get_dns");
    } else if (usable_setting("wan_dns")) {
        dns_list_lines(s, "wan_dns");
    } else {
        dns_value_line(s, 1, "sv_localdns");
        dns_value_line(s, 2, "altdns1");
    }
}

// ---- Writing ----------------------------------------------------------------

// Mode 0600: the configurations hold the RADIUS secret, the list passwords.
void write_conf(const char *path, const std::string &text) {
    // A failed write is only reported; the callers get no result to act on.
    if (write_file_atomic(path, text, 0600) != 0) perror(path);
}

std::string setting_or(const char *key, const char *def) {
    // The default replaces a missing setting only; one that exists but is empty stays empty.
    return nvram_exists(key) ? nvram_safe_get(key) : def;
}

void provider_secret_lines(std::string &s, std::string_view keyword) {
    const std::string secret = nvram_safe_get("hotss_secret");
    // The keyword is a string_view, which need not end in a zero byte, so the log call passes its
    // length.
    if (secret.empty())
        qz_loginfo(tag, "hotss_secret is not set: no %.*s line", static_cast<int>(keyword.size()),
                   keyword.data());
    else if (line_ok("hotss_secret", secret))
        add_line(s, keyword, secret);
}

// The text with every carriage return left out; stored back without them.
std::string additional_text() {
    const std::string stored = nvram_safe_get("chilli_additional");
    std::string text;
    for (char ch : stored)
        if (ch != '\r') text += ch;
    // Characters are only ever removed, so equal sizes mean equal texts, and nvram is set and
    // committed only after a real change.
    if (text.size() != stored.size()) {
        nvram_set("chilli_additional", text);
        nvram_async_commit();
    }
    return text;
}

} // namespace

void write_provider_conf(const chilli_context &c) {
    const hotspot_provider &p = chilli_provider;
    std::string s;
    connection_script_lines(s, c);
    add_line(s, "ipup", chilli_ipup);
    add_line(s, "ipdown", chilli_ipdown);
    add_line(s, "radiusserver1", p.radius[0]);
    add_line(s, "radiusserver2", p.radius[1]);
    provider_secret_lines(s, "radiussecret");
    interface_line(s, "hotss_interface");
    nonempty_line(s, "net", "hotss_net");

    const std::string proto = setting_or("hotss_customuamproto", "https");
    const std::string custom = nvram_safe_get("hotss_customuam");
    const std::string portal = custom.empty() ? p.portal_host : custom;
    const std::string op = nvram_safe_get("hotss_operatorid");
    const std::string loc = nvram_safe_get("hotss_locationid");
    // Both parts are checked once here because three lines are built from them: uamserver,
    // uamhomepage and the portal's uamallowed appear or drop out together with this flag.
    const bool url_ok =
        line_ok("hotss_customuamproto", proto) && line_ok("hotss_customuam", portal);
    if (url_ok) add_line(s, "uamserver", proto + "://" + portal + "/customer/hotspotlogin.php");
    provider_dns_lines(s);
    provider_secret_lines(s, "uamsecret");
    s += "uamanydns\n";
    // The two ids form one name: operator 7 at location 12 gives "radiusnasid 7_12". A bad id also
    // suppresses the homepage line, which carries both in its query.
    const bool ids_ok = line_ok("hotss_operatorid", op) && line_ok("hotss_locationid", loc);
    if (ids_ok) add_line(s, "radiusnasid", op + "_" + loc);
    if (!nvram_matchi("hotss_loginonsplash", 1) && url_ok && ids_ok)
        add_line(s, "uamhomepage",
                 proto + "://" + portal + "/customer/index.php?operator=" + op + "&location=" +
                     loc + (nvram_matchi("hotss_customsplash", 1) ? "&forward=1" : ""));
    s += "coaport 3799\ncoanoipcheck\n";
    add_line(s, "domain", p.client_domain);
    // This switch governs only the user's own additions; the provider's payment hosts, networks
    // and domains below do not depend on it.
    if (nvram_matchi("hotss_uamenable", 1)) {
        nonempty_line(s, "uamallowed", "hotss_uamallowed");
        domain_lines(s, "hotss_uamdomain");
    }
    if (url_ok) add_line(s, "uamallowed", std::string(p.payment_host) + "," + portal);
    for (const char *networks : p.allowed)
        add_line(s, "uamallowed", networks);
    for (const char *domains : p.domains)
        add_line(s, "uamdomain", domains);
    s += "interval 300\n";
    write_conf(chilli_provider_conf, s);
}

// Turns each "name=password" entry into a "name:password" line and returns false when the file
// cannot be written. An empty setting still writes the file, with no users in it.
bool write_plain_users() {
    std::string s;
    const std::string list = nvram_safe_get("fon_userlist");
    std::string entry;
    int n = 0;
    for (size_t at = foreach_first(list, entry, ' ', 128); !entry.empty();
         at = foreach_last(list, at, entry, ' ', 128)) {
        // Counted before any entry is skipped, so the logged number is the entry's position in the
        // setting and no name or password needs to be logged.
        ++n;
        const size_t eq = entry.find('=');
        // The first '=' divides the entry, so "bob=a=b" becomes "bob:a=b"; "=x", "bob" and "bob="
        // lack a name or a password and are skipped without a log line.
        if (eq == 0 || eq == std::string::npos || eq + 1 == entry.size()) continue;
        if (has_control_chars(entry)) {
            qz_loginfo(tag, "fon_userlist: user %d left out, it holds a control character", n);
            continue;
        }
        s += entry.substr(0, eq) + ":" + entry.substr(eq + 1) + "\n";
    }
    if (write_file_atomic(chilli_users, s, 0600) == 0) return true;
    perror(chilli_users);
    return false;
}

void write_plain_conf(const chilli_context &c) {
    std::string s;
    add_line(s, "ipup", chilli_ipup);
    add_line(s, "ipdown", chilli_ipdown);
    setting_line(s, "radiusserver1", "chilli_radius");
    setting_line(s, "radiusserver2", "chilli_backup");
    setting_line(s, "radiussecret", "chilli_pass");
    interface_line(s, "chilli_interface");
    setting_line(s, "uamserver", "chilli_url");
    connection_script_lines(s, c);
    // Depends on the setting alone, not on whether write_plain_users succeeded.
    if (!nvram_empty("fon_userlist")) add_line(s, "localusers", chilli_users);
    plain_dns_lines(s);
    nonempty_line(s, "uamsecret", "chilli_uamsecret");
    // Written unless the setting matches 0, whereas macauth and eapolenable below need a 1.
    if (!nvram_matchi("chilli_uamanydns", 0)) s += "uamanydns\n";
    nonempty_line(s, "uamallowed", "chilli_uamallowed");
    domain_lines(s, "chilli_uamdomain");
    nonempty_line(s, "net", "chilli_net");
    if (nvram_matchi("chilli_macauth", 1)) {
        s += "macauth\n";
        // The user's password takes precedence, and the default serves only while that one is
        // empty.
        const char *key =
            nvram_empty("chilli_macpasswd") ? "chilli_macpasswd_default" : "chilli_macpasswd";
        if (nvram_empty(key))
            qz_loginfo(tag, "chilli_macpasswd and chilli_macpasswd_default are empty: no "
                            "macpasswd line");
        else
            setting_line(s, "macpasswd", key);
    }
    if (nvram_matchi("chilli_802.1Xauth", 1)) s += "eapolenable\n";
    nonempty_line(s, "radiusnasid", "chilli_radiusnasid");
    // Must stay last: the text gets no closing line break, so an option added after it could run
    // into its final line.
    s += additional_text();
    write_conf(chilli_plain_conf, s);
}
