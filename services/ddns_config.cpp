// The provider sections of /tmp/ddns/inadyn.conf. Every value from the
// settings is a quoted string there; the daemon's parser reads "\", '"' and
// "${...}" inside quotes, so those are escaped, and a value with a line break
// or another control character is left out (logged by key): no setting can
// add a line of its own.
#include <string>
#include <string_view>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/ddns_config.h"

namespace {

const char *const tag = "ddns";

// The daemon's provider identifiers by provider number (row n is number
// n + 1): IPv4, and IPv6 where the provider has one. Number 5 is the custom
// provider; rows without an identifier are "".
struct provider_row {
    const char *ipv4;
    const char *ipv6;
};
constexpr provider_row providers[65] = {
    {"default@dyndns.org", ""},
    {"default@freedns.afraid.org", "ipv6@freedns.afraid.org"},
    {"default@zoneedit.com", "ipv6@zoneedit.com"},
    {"default@no-ip.com", "ipv6@no-ip.com"},
    {"", ""}, // 5: custom
    {"default@easydns.com", "ipv6@easydns.com"},
    {"default@dnsexit.com", "ipv6@dnsexit.com"},
    {"default@changeip.com", "ipv6@changeip.com"},
    {"ipv4@nsupdate.info", "ipv6@nsupdate.info"},
    {"default@ovh.com", "ipv6@ovh.com"},
    {"default@duckdns.org", "ipv6@duckdns.org"},
    {"default@loopia.com", "ipv6@loopia.com"},
    {"default@dynu.com", "ipv6@dynu.com"},
    {"default@selfhost.de", "ipv6@selfhost.de"},
    {"default@dhis.org", ""},
    {"default@tunnelbroker.net", "ipv6@tunnelbroker.net"},
    {"default@spdyn.de", "ipv6@spdyn.de"},
    {"default@sitelutions.com", ""},
    {"default@strato.com", "ipv6@strato.com"},
    {"default@cloudflare.com", "ipv6@cloudflare.com"},
    {"default@ddnss.de", "ipv6@ddnss.de"},
    {"default@gira.de", ""},
    {"default@pdd.yandex.ru", ""},
    {"default@dnsomatic.com", "ipv6@dnsomatic.com"},
    {"default@domains.google.com", "ipv6@domains.google.com"},
    {"default@duiadns.net", "ipv6@duiadns.net"},
    {"default@dynv6.com", "ipv6@dynv6.com"},
    {"default@freemyip.com", ""},
    {"default@cloudxns.net", "ipv6@cloudxns.net"},
    {"default@dnspod.cn", ""},
    {"default@tzo.com", ""},
    {"default@ipv4.dynv6.com", "ipv6@dynv6.com"},
    {"default@dtdns.com", "ipv6@dtdns.com"},
    {"default@twodns.de", "ipv6@twodns.de"},
    {"default@myonlineportal.net", ""},
    {"default@goip.de", "ipv6@goip.de"},
    {"default@ipv64.net", "ipv6@ipv64.net"},
    {"default@desec.io", "ipv6@desec.io"},
    {"default@porkbun.com", "ipv6@porkbun.com"},
    {"default@inwx.de", "ipv6@inwx.de"},
    {"default@variomedia.de", "ipv6@variomedia.de"},
    {"default@schokokeks.org", "ipv6@schokokeks.org"},
    {"default@1984.is", "ipv6@1984.is"},
    {"default@zzzz.io", "ipv6@zzzz.io"},
    {"default@regfish.de", "ipv6@regfish.de"},
    {"default@joker.com", "ipv6@joker.com"},
    {"default@infomaniak.com", "ipv6@infomaniak.com"},
    {"default@opendns.com", ""},
    {"default@mythic-beasts.com", "ipv6@mythic-beasts.com"},
    {"default@nic.ru", ""},
    {"default@all-inkl.com", ""},
    {"default@oray.com", ""},
    {"default@meibu.com", ""},
    {"default@dnshome.de", "ipv6@dnshome.de"},
    {"default@dnsmadeeasy.com", ""},
    {"default@simply.com", "ipv6@simply.com"},
    {"default@dnspark.com", ""},
    {"default@dy.fi", ""},
    {"default@cloudns.net", "ipv6@cloudns.net"},
    {"default@now-dns.com", "ipv6@now-dns.com"},
    {"default@hopper.pw", ""},
    {"default@freedyn.de", "ipv6@freedyn.de"},
    {"default@feste-ip.net", "ipv6@feste-ip.net"},
    {"default@securepoint.de", "ipv6@securepoint.de"},
    {"default@noip.com", ""},
};

constexpr int custom_provider = 5;
// Providers that take a token and no password: the line holds this instead.
constexpr const char *unused_password = "nopasswd";
// The public IPv6 address-echo service (it answers on /cdn-cgi/trace).
constexpr const char *ipv6_checkip_server = "one.one.one.one";
// Cache file names from the provider and the host names are cut here (before
// the suffix).
constexpr size_t cache_name_max = 127;

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '*' || c == '@';
}

// Host names as providers take them, "@" (the domain itself) and "*.example.org"
// among them. They also name the cache files, so no '/' and no "..".
bool valid_ddns_host(std::string_view word) {
    if (word.empty() || word.size() > 253 || word == "." || word == "..") return false;
    for (char c : word)
        if (!is_host_char(c)) return false;
    return true;
}

void left_out(const std::string &key, const char *why) {
    qz_loginfo(tag, "%s left out: %s", key.c_str(), why);
}

// `value` as a quoted string of the configuration; nothing for a value with a
// control character.
std::optional<std::string> quoted(std::string_view value) {
    if (has_control_chars(value)) return std::nullopt;
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"' || c == '$') out += '\\';
        out += c;
    }
    return out + "\"";
}

// "<name> = <quoted value>\n", or nothing (logged) when the value cannot be
// written; `refused` lists characters the daemon would misread in it.
bool add_quoted(std::string &out, const char *name, const std::string &key,
                std::string_view refused = {}) {
    const std::string value = nvram_safe_get(key);
    std::optional<std::string> q = quoted(value);
    if (!q) {
        left_out(key, "it holds a control character");
        return false;
    }
    if (value.find_first_of(refused) != std::string::npos) {
        left_out(key, "it holds a character the daemon would misread");
        return false;
    }
    out += std::string(name) + " = " + *q + "\n";
    return true;
}

std::string join_hosts(const std::vector<std::string> &hosts) {
    std::string out;
    for (const std::string &h : hosts)
        strspcattach(out, h);
    return out;
}

// A custom server: a host name or address, with a port if one is given.
bool valid_server(std::string_view server) {
    size_t colon = server.rfind(':');
    std::string_view host = server.substr(0, colon);
    if (colon != std::string_view::npos && !valid_port(server.substr(colon + 1))) return false;
    return valid_hostname_text(host) || valid_ipv4(host);
}

void add_custom_server(std::string &out) {
    if (valid_server(nvram_safe_get("ddns_custom_5")))
        add_quoted(out, "ddns-server", "ddns_custom_5");
    else
        left_out("ddns_custom_5", "no server name");
    // A blank would end the request's path and start another field of it.
    add_quoted(out, "ddns-path", "ddns_path_5", " ");
}

std::string section(const ddns_setup &s, const std::vector<std::string> &hosts, bool v6) {
    const provider_row &row = providers[s.provider - 1];
    const int n = s.provider;
    // In the custom provider's path the daemon reads '%' in a value as a
    // place for another value: "%p" in the password makes it loop until it
    // crashes. Its shell command for the address check quotes the user name
    // with '"' alone.
    const std::string_view custom_refused = n == custom_provider ? "%" : "";
    std::string out;
    if (!v6 && n == custom_provider)
        out += "custom namecheap {\n";
    else
        out += std::string("provider ") + (v6 ? row.ipv6 : row.ipv4) + " {\n";
    bool username = false;
    if (n != 11 && n != 28)
        username = add_quoted(out, "username", s.username_key,
                              std::string("\"$`\\") + std::string(custom_refused));
    if ((n == 27 || n == 32) && username)
        out += std::string("password = \"") + unused_password + "\"\n";
    else
        add_quoted(out, "password", s.passwd_key, custom_refused);
    out += "hostname = {";
    for (size_t i = 0; i < hosts.size(); ++i)
        out += (i ? ", \"" : "\"") + hosts[i] + "\"";
    out += "}\n";
    out += nvram_match("ddns_ssl", "1") ? "ssl = true\n" : "ssl = false\n";
    if (nvram_match(s.wildcard_key, "1")) out += "wildcard = true\n";
    if (n == custom_provider) add_custom_server(out);
    if (nvram_match("ddns_wan_ip", "1"))
        out += "checkip-command = \"/sbin/service checkwanip main\"\n";
    else if (v6)
        out += std::string("checkip-server = ") + ipv6_checkip_server +
               "\ncheckip-path = /cdn-cgi/trace\n";
    return out + "}\n";
}

std::string user_agent() {
    std::string board = nvram_safe_get("QZ_BOARD"), version = nvram_safe_get("os_version");
    if (has_control_chars(board)) board.clear();
    if (has_control_chars(version)) version.clear();
    return "user-agent = " +
           quoted(strprintf("qzservice router (%s/%s)", board.c_str(), version.c_str()))
               .value_or("\"qzservice router\"") +
           "\n";
}

std::string cache_path(const char *identifier, const std::vector<std::string> &hosts) {
    std::string name = std::string(ddns_dir) + "/" + identifier + "-" + join_hosts(hosts);
    return name.substr(0, cache_name_max) + ".cache";
}

} // namespace

std::vector<std::string> ddns_hostnames(const std::string &key, bool log) {
    std::vector<std::string> hosts;
    for (const std::string &word : split_words(nvram_safe_get(key))) {
        if (valid_ddns_host(word))
            hosts.push_back(word);
        else if (log)
            left_out(key + " word", "no host name");
    }
    return hosts;
}

std::vector<ddns_copy> ddns_copies(const ddns_setup &s) {
    return {{"ddns_enable_buf", "ddns_enable"},    {"ddns_username_buf", s.username_key},
            {"ddns_passwd_buf", s.passwd_key},     {"ddns_hostname_buf", s.hostname_key},
            {"ddns_ipv6_buf", "ddns_ipv6"},        {"ddns_ssl_buf", "ddns_ssl"},
            {"ddns_wildcard_buf", s.wildcard_key}, {"ddns_custom_buf", "ddns_custom_5"},
            {"ddns_path_buf", "ddns_path_5"}};
}

int write_ddns_config(std::string *out, ddns_setup &s) {
    const std::string enable = nvram_safe_get("ddns_enable");
    if (!valid_unsigned(enable, 65) || nvram_geti("ddns_enable") < 1) return -1;
    s = ddns_setup{};
    s.provider = nvram_geti("ddns_enable");
    const std::string suffix = s.provider == 1 ? "" : "_" + std::to_string(s.provider);
    s.username_key = "ddns_username" + suffix;
    s.passwd_key = "ddns_passwd" + suffix;
    s.hostname_key = "ddns_hostname" + suffix;
    s.wildcard_key = "ddns_wildcard" + suffix;

    const provider_row &row = providers[s.provider - 1];
    const std::vector<std::string> hosts = ddns_hostnames(s.hostname_key, out != nullptr);
    s.cache_ipv4.push_back(cache_path(row.ipv4, hosts));
    for (const std::string &h : hosts)
        s.cache_ipv4.push_back(std::string(ddns_dir) + "/" + h + ".cache");
    s.cache_ipv6.push_back(cache_path(*row.ipv6 ? row.ipv6 : "ipv6", hosts));

    s.ipv6 = nvram_matchi("ipv6_enable", 1) && nvram_matchi("ddns_ipv6", 1) && *row.ipv6;
    s.ipv6_only = s.ipv6 && nvram_matchi("ddns_ipv6_only", 1);
    if (!out) return 0;

    *out += user_agent();
    if (s.ipv6) *out += "allow-ipv6 = true\n";
    if (!s.ipv6 || !(s.ipv6_only || s.provider == 16)) *out += section(s, hosts, false);
    if (s.ipv6) *out += section(s, hosts, true);
    return 0;
}
