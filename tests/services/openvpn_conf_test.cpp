// The OpenVPN client's and server's generated configurations: each main
// shape (tun and tap, TLS and static key, the tls-auth family, user and
// password) started for real and accepted by the real openvpn; the lines the
// daemon refuses in static-key mode or without a pool left out; values that
// would break a line left out and logged by their key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dnsmasq_support.h"
#include "openvpn_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/openvpn.h"

using namespace openvpn_test;
using dnsmasq_test::settings;

namespace {

// Chooses which key material the settings helpers load; it does not choose the mode. The mode
// comes from the row's own ..._tls_btn value, so the two have to agree: the static_key rows set 2
// and the crypt_v2 rows set 4.
enum class key_kind { tls, static_key, crypt_v2 };

// The values go on top of the base settings of client_settings or server_settings, so a row lists
// just its differences. A row that stops before logged leaves it null, and the log is then not
// looked at.
struct conf_case {
    const char *name;
    key_kind kind;
    settings values;
    std::vector<std::string> want, unwanted;
    const char *logged = nullptr; // a key whose value was left out
};

// GoogleTest finds this by the argument's type and prints the row's name in failure messages
// instead of a dump of its bytes. It has to stay in the same namespace as conf_case to be found.
void PrintTo(const conf_case &c, std::ostream *os) {
    *os << c.name;
}

// The lines the case wants and refuses, the value it expects left out, and
// the real daemon's verdict.
void expect_written_and_accepted(const conf_case &c, const std::string &path) {
    const std::string conf = read_text(path);
    for (const std::string &line : c.want)
        EXPECT_TRUE(has_line(conf, line)) << "missing: " << line << "\n" << conf;
    for (const std::string &line : c.unwanted)
        EXPECT_FALSE(has_line(conf, line)) << "unexpected: " << line << "\n" << conf;
    // The log is searched for the key followed by "left out", for example "openvpncl_remoteip3
    // left out" for the row with "bad host". The port 99999 in that same row is not looked for in
    // the log, since a row can name one key.
    if (c.logged) {
        EXPECT_NE(sandbox_log().find(std::string(c.logged) + " left out"), std::string::npos);
    }
    // The text checks alone would pass a file that openvpn itself rejects, so the daemon gets the
    // last word. 124 is the status that counts as accepted; with another one the failure shows
    // openvpn's output and the configuration.
    run_result r = openvpn_verdict(path);
    EXPECT_EQ(r.status, 124) << r.out << r.err << conf;
}

// ---- Client --------------------------------------------------------------------

const conf_case client_cases[] = {
    {"tls_tun_user_password",
     key_kind::tls,
     {{"openvpncl_tls_btn", "0"},
      {"openvpncl_upauth", "1"},
      {"openvpncl_user", "alice"},
      {"openvpncl_pass", "s3cret"},
      {"openvpncl_tlscip", ""}},
     {"client", "dev tun1", "proto udp", "remote 127.0.0.1 1194",
      "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305",
      "auth-user-pass /tmp/openvpncl/credentials", "tls-auth /tmp/openvpncl/ta.key 1",
      "remote-cert-tls server", "fast-io", "route-up /tmp/openvpncl/route-up.sh"},
     // An unset TLS cipher is none: an empty tls-cipher line is refused.
     {"tls-cipher ", "tls-client"}},
    {"static_key_leaves_out_tls_lines",
     key_kind::static_key,
     {{"openvpncl_tls_btn", "2"},
      {"openvpncl_cipher", "AES-256-CBC"},
      {"openvpncl_upauth", "1"},
      {"openvpncl_user", "alice"},
      {"openvpncl_pass", "s3cret"},
      {"openvpncl_tlscip", "DEFAULT"}},
     {"secret /tmp/openvpncl/static.key", "cipher AES-256-CBC"},
     {"client", "tls-client", "auth-user-pass /tmp/openvpncl/credentials", "remote-cert-tls server",
      "tls-auth /tmp/openvpncl/ta.key 1", "tls-cipher DEFAULT", "ca /tmp/openvpncl/ca.crt"}},
    {"tap_policy_routed_tls_crypt",
     key_kind::tls,
     {{"openvpncl_tuntap", "tap"},
      {"openvpncl_tls_btn", "1"},
      {"openvpncl_route", "192.168.1.20"},
      {"openvpncl_spbr", "1"},
      {"openvpncl_lzo", "lz4"}},
     {"dev tap1", "tls-crypt /tmp/openvpncl/ta.key", "redirect-private def1", "ifconfig-noexec",
      "compress lz4"},
     {"pull-filter ignore \"redirect-gateway\""}},
    {"tcp_crypt_v2_more_servers",
     key_kind::crypt_v2,
     {{"openvpncl_tls_btn", "4"},
      {"openvpncl_proto", "tcp-client"},
      {"openvpncl_tlscip", "DEFAULT"},
      {"openvpncl_multirem", "1"},
      {"openvpncl_remoteip2", "vpn2.example"},
      {"openvpncl_remoteport2", "1195"},
      {"openvpncl_remoteip3", "bad host"},
      {"openvpncl_remoteport3", "1196"},
      {"openvpncl_remoteip4", "10.0.0.4"},
      {"openvpncl_remoteport4", "99999"},
      {"openvpncl_dc1", ""},
      {"openvpncl_dc2", "AES-128-GCM"},
      {"openvpncl_dc3", ""}},
     {"tls-crypt-v2 /tmp/openvpncl/ta.key", "server-poll-timeout 20", "remote vpn2.example 1195",
      "tls-client", "tls-cipher DEFAULT", "mtu-disc yes", "data-ciphers :AES-128-GCM"},
     {"fast-io", "remote 10.0.0.4 99999"},
     "openvpncl_remoteip3"},
    // A line break in a value would add a line of its own choosing.
    {"value_with_a_line_break",
     key_kind::tls,
     {{"openvpncl_cipher", "AES-256-GCM\nup /tmp/evil.sh"}, {"openvpncl_mtu", "1400x"}},
     {"client", "mtu-disc yes"},
     {"up /tmp/evil.sh", "cipher AES-256-GCM", "tun-mtu 1400x"},
     "openvpncl_cipher"},
};

// Holds no state; a type of its own ties client_cases to the client test, so server rows are never
// run through start_openvpn.
class ClientConf : public testing::TestWithParam<conf_case> {};

// Builds the client's nvram in three layers: factory values with the test keys, then the key the
// kind needs, then the row's values. Later layers win, so a row can override a key or the remote
// address. Has to run before start_openvpn, which works from these settings.
void client_settings(key_kind kind, const settings &values) {
    const test_keys &k = keys();
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"},
                                    {"openvpncl_remoteip", "127.0.0.1"},
                                    {"openvpncl_ca", k.ca},
                                    {"openvpncl_client", k.client_crt},
                                    {"openvpncl_key", k.client_key},
                                    {"openvpncl_tlsauth", k.static_key}});
    // openvpncl_tlsauth stays filled as well. The static-key row refuses the tls-auth line, so
    // this shows that the mode leaves the line out and not a missing key.
    if (kind == key_kind::static_key) nvram_set("openvpncl_static", k.static_key);
    // Takes the place of the static key set above: tls-crypt-v2 needs a client key of its own
    // format, and the configuration names the same ta.key file for both.
    if (kind == key_kind::crypt_v2) nvram_set("openvpncl_tlsauth", k.v2_client);
    dnsmasq_test::set_all(values);
}

TEST_P(ClientConf, WrittenAndAcceptedByOpenvpn) {
    const conf_case &c = GetParam();
    client_settings(c.kind, c.values);
    start_openvpn();
    expect_written_and_accepted(c, "/tmp/openvpncl/openvpn.conf");
}

// The row's name becomes the end of the test name, as in
// Shapes/ClientConf.WrittenAndAcceptedByOpenvpn/tls_tun_user_password. GoogleTest takes letters,
// digits and underscores there and stops on a duplicate, so new rows need a fresh name in that
// form.
INSTANTIATE_TEST_SUITE_P(Shapes, ClientConf, testing::ValuesIn(client_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// The static_key kind gives static.key a key to hold, and the user and password bring the
// credentials file into being. The modes are compared exactly, so a file that was not written
// fails too: file_mode answers "missing" for it.
TEST(ClientFiles, KeysAndCredentialsAreReadableByRootOnly) {
    client_settings(
        key_kind::static_key,
        {{"openvpncl_upauth", "1"}, {"openvpncl_user", "alice"}, {"openvpncl_pass", "s3cret"}});
    start_openvpn();
    EXPECT_EQ(file_mode("/tmp/openvpncl"), "0700");
    for (const char *f : {"ca.crt", "client.crt", "client.key", "ta.key", "cert.p12", "static.key",
                          "credentials", "openvpn.conf"})
        EXPECT_EQ(file_mode(std::string("/tmp/openvpncl/") + f), "0600") << f;
    EXPECT_EQ(file_mode("/tmp/openvpncl/route-up.sh"), "0700");
    // openvpn reads the user name from the first line and the password from the second, so order
    // and line breaks matter.
    EXPECT_EQ(read_text("/tmp/openvpncl/credentials"), "alice\ns3cret\n");
    EXPECT_EQ(read_text("/tmp/openvpncl/client.key"), keys().client_key);
}

// Written out as it stands, this user name would give the lines alice, mallory and s3cret, and
// openvpn would take mallory as the password. So the whole file is dropped, and with it the line
// that names it.
TEST(ClientFiles, CredentialsWithALineBreakAreNotWritten) {
    client_settings(key_kind::tls, {{"openvpncl_upauth", "1"},
                                    {"openvpncl_user", "alice\nmallory"},
                                    {"openvpncl_pass", "s3cret"}});
    start_openvpn();
    EXPECT_EQ(file_mode("/tmp/openvpncl/credentials"), "missing");
    // A line pointing at the file that was not written would make openvpn refuse the
    // configuration.
    EXPECT_FALSE(has_line(read_text("/tmp/openvpncl/openvpn.conf"),
                          "auth-user-pass /tmp/openvpncl/credentials"));
}

TEST(ClientFiles, DisabledClientWritesNothing) {
    dnsmasq_test::factory_settings({{"openvpncl_enable", "0"}});
    start_openvpn();
    EXPECT_EQ(file_mode("/tmp/openvpncl"), "missing");
    EXPECT_EQ(pidof("openvpn"), -1);
}

// ---- Server --------------------------------------------------------------------

const conf_case server_cases[] = {
    {"tun_tls_users_lan_route",
     key_kind::tls,
     {{"openvpn_enuserpass", "1"},
      {"openvpn_userpassnum", "2"},
      {"openvpn_userpass", "alice=s3cret bob=hunter2"},
      {"openvpn_tls_btn", "0"},
      {"openvpn_redirgate", "2"}},
     {"keepalive 10 120", "port 1194", "proto udp", "server 10.8.0.0 255.255.255.0", "dev tun2",
      "tls-server", "ifconfig-pool-persist /tmp/openvpn/ip-pool 86400",
      "tls-auth /tmp/openvpn/ta.key 0", "push \"route 192.168.1.0 255.255.255.0 vpn_gateway\"",
      "dh none", "ecdh-curve secp384r1", "client-connect /tmp/openvpn/clcon.sh",
      "auth-user-pass-verify /tmp/openvpn/quickAuth.sh via-env", "verify-client-cert optional",
      "fast-io"},
     {}},
    {"tap_bridge_pool",
     key_kind::tls,
     {{"openvpn_tuntap", "tap"}, {"openvpn_tls_btn", "1"}, {"openvpn_redirgate", "1"}},
     {"server-bridge 192.168.1.1 255.255.255.0 192.168.1.205 192.168.1.210", "dev tap2",
      "ifconfig-pool-persist /tmp/openvpn/ip-pool 86400", "tls-crypt /tmp/openvpn/ta.key",
      "push \"redirect-gateway def1\""},
     {}},
    // No pool without a valid range, and then no pool file either.
    {"tap_bad_range",
     key_kind::tls,
     {{"openvpn_tuntap", "tap"}, {"openvpn_startip", "192.168.1.300"}},
     {"server-bridge nogw", "dev tap2"},
     {"ifconfig-pool-persist /tmp/openvpn/ip-pool 86400"},
     "openvpn_startip"},
    {"tap_dhcp_proxy",
     key_kind::tls,
     {{"openvpn_tuntap", "tap"}, {"openvpn_proxy", "1"}, {"openvpn_redirgate", "1"}},
     {"server-bridge", "dev tap2"},
     {"ifconfig-pool-persist /tmp/openvpn/ip-pool 86400"}},
    {"static_key_point_to_point",
     key_kind::static_key,
     {{"openvpn_tls_btn", "2"},
      {"openvpn_cipher", "AES-256-CBC"},
      {"openvpn_enuserpass", "1"},
      {"openvpn_userpassnum", "1"},
      {"openvpn_userpass", "alice=s3cret"},
      {"openvpn_dupcn", "1"},
      {"openvpn_cl2cl", "1"},
      {"openvpn_tlscip", "DEFAULT"}},
     {"secret /tmp/openvpn/static.key", "dev tun2", "cipher AES-256-CBC"},
     {"tls-server", "server 10.8.0.0 255.255.255.0", "client-config-dir /tmp/openvpn/ccd",
      "ifconfig-pool-persist /tmp/openvpn/ip-pool 86400", "duplicate-cn", "client-to-client",
      "auth-user-pass-verify /tmp/openvpn/quickAuth.sh via-env", "tls-auth /tmp/openvpn/ta.key 0",
      "tls-cipher DEFAULT", "client-connect /tmp/openvpn/clcon.sh"}},
    {"tcp_crypt_v2_shared_names",
     key_kind::crypt_v2,
     {{"openvpn_proto", "tcp-server"},
      {"openvpn_tls_btn", "4"},
      {"openvpn_dupcn", "1"},
      {"openvpn_cl2cl", "1"},
      {"openvpn_lzo", "compress"}},
     {"proto tcp-server", "tcp-nodelay", "duplicate-cn", "client-to-client",
      "tls-crypt-v2 /tmp/openvpn/ta.key", "compress", "mtu-disc yes"},
     {"ifconfig-pool-persist /tmp/openvpn/ip-pool 86400", "fast-io"}},
    // Only the key lines and the user's own text.
    {"switch_off",
     key_kind::tls,
     {{"openvpn_switch", "0"},
      {"openvpn_config", "server 10.9.0.0 255.255.255.0\ndev tun2\ndh none\nverb 3"}},
     {"ca /tmp/openvpn/ca.crt", "server 10.9.0.0 255.255.255.0"},
     {"keepalive 10 120", "server 10.8.0.0 255.255.255.0", "route-up /tmp/openvpn/route-up.sh"}},
    {"bad_pool_and_port",
     key_kind::tls,
     {{"openvpn_net", "10.8.0.0;x"},
      {"openvpn_port", "1194\nup /tmp/evil.sh"},
      {"openvpn_config", "server 10.10.0.0 255.255.255.0"}},
     {"dev tun2", "server 10.10.0.0 255.255.255.0"},
     {"up /tmp/evil.sh", "port 1194", "ifconfig-pool-persist /tmp/openvpn/ip-pool 86400"},
     "openvpn_net"},
};

class ServerConf : public testing::TestWithParam<conf_case> {};

// Layers the settings as client_settings does, with the server's names and certificate. The row's
// values go in last, so a bad value such as the port with a line break replaces the factory one
// and reaches start_openvpnserver.
void server_settings(key_kind kind, const settings &values) {
    const test_keys &k = keys();
    dnsmasq_test::factory_settings({{"openvpn_enable", "1"},
                                    {"openvpn_ca", k.ca},
                                    {"openvpn_crt", k.server_crt},
                                    {"openvpn_key", k.server_key},
                                    {"openvpn_tlsauth", k.static_key}});
    if (kind == key_kind::static_key) nvram_set("openvpn_static", k.static_key);
    // The server half of the tls-crypt-v2 pair; the client test loads v2_client instead. The two
    // formats are not interchangeable.
    if (kind == key_kind::crypt_v2) nvram_set("openvpn_tlsauth", k.v2_server);
    dnsmasq_test::set_all(values);
}

TEST_P(ServerConf, WrittenAndAcceptedByOpenvpn) {
    const conf_case &c = GetParam();
    server_settings(c.kind, c.values);
    start_openvpnserver();
    expect_written_and_accepted(c, "/tmp/openvpn/openvpn.conf");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ServerConf, testing::ValuesIn(server_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// The extra settings make sure that the user list, the connect script and the per-client default
// have text of their own, which the end of the test compares.
TEST(ServerFiles, KeysAndUsersAreReadableByRootOnly) {
    server_settings(key_kind::tls, {{"openvpn_enuserpass", "1"},
                                    {"openvpn_userpassnum", "1"},
                                    {"openvpn_userpass", "alice=s3cret"},
                                    {"openvpn_ccddef", "push \"route 10.1.0.0 255.255.0.0\""},
                                    {"openvpn_clcon", "logger connected"}});
    start_openvpnserver();
    EXPECT_EQ(file_mode("/tmp/openvpn"), "0700");
    EXPECT_EQ(file_mode("/tmp/openvpn/ccd"), "0700");
    for (const char *f : {"dh.pem", "ca.crt", "cert.pem", "ca.crl", "key.pem", "ta.key", "cert.p12",
                          "static.key", "openvpn-auth", "openvpn.conf"})
        EXPECT_EQ(file_mode(std::string("/tmp/openvpn/") + f), "0600") << f;
    // Hooks that openvpn starts as programs, hence the execute bit.
    for (const char *f :
         {"quickAuth.sh", "clcon.sh", "cldiscon.sh", "route-up.sh", "route-down.sh"})
        EXPECT_EQ(file_mode(std::string("/tmp/openvpn/") + f), "0700") << f;
    // The setting holds just the command; the interpreter line and the final line break are added
    // when the script is written.
    EXPECT_EQ(read_text("/tmp/openvpn/clcon.sh"), "#!/bin/sh\nlogger connected\n");
    // The per-client default lives on the flash file system when it is there.
    const std::string ccd = jffs_mounted() ? "/jffs/etc/openvpn/ccd" : "/tmp/openvpn/ccd";
    // The configuration has to name the directory that was actually filled, or openvpn would not
    // find DEFAULT, which it reads for clients without a file of their own.
    EXPECT_TRUE(has_line(read_text("/tmp/openvpn/openvpn.conf"), "client-config-dir " + ccd));
    EXPECT_EQ(file_mode(ccd), "0700");
    EXPECT_EQ(file_mode(ccd + "/DEFAULT"), "0700");
    // Unlike clcon.sh, the text is stored with nothing added, not even a line break at the end.
    EXPECT_EQ(read_text(ccd + "/DEFAULT"), "push \"route 10.1.0.0 255.255.0.0\"");
    // The entry alice=s3cret is stored with a blank in place of the equals sign.
    EXPECT_EQ(read_text("/tmp/openvpn/openvpn-auth"), "alice s3cret\n");
}

} // namespace
