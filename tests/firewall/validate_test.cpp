// The value forms the rule builders write: source networks, port pairs and
// LAN host numbers, each in the form iptables reads as we mean it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "firewall/firewall.h"
#include "platform/validate.h"

TEST(FirewallValidate, ValuesInTheirRuleForm) {
    using form = std::optional<std::string> (*)(std::string_view);
    struct row {
        const char *name;
        form fn;
        const char *text;
        std::optional<std::string> written; // nullopt: refused
    };
    const form pair = [](std::string_view t) {
        const size_t colon = t.find(':');
        return port_pair_text(t.substr(0, colon), t.substr(colon + 1));
    };
    const row rows[] = {
        {"net", ipv4_net_text, "10.0.0.0/8", "10.0.0.0/8"},
        {"net", ipv4_net_text, "192.168.1.5", "192.168.1.5"},
        {"net", ipv4_net_text, "10.0.0.0/255.0.0.0", "10.0.0.0/255.0.0.0"},
        {"net", ipv4_net_text, "1.2.3.4/32", "1.2.3.4/32"},
        {"net", ipv4_net_text, "10.0.0.0/010", "10.0.0.0/10"}, // /8 to iptables as typed
        {"net", ipv4_net_text, "10.0.0.0/08", "10.0.0.0/8"},   // an error to iptables as typed
        {"net", ipv4_net_text, "10.0.0.0/33", std::nullopt},
        {"net", ipv4_net_text, "10.0.0.0/", std::nullopt},
        {"net", ipv4_net_text, "10.0.0.0/255.0.255.0", std::nullopt},
        {"net", ipv4_net_text, "10.0.0/8", std::nullopt},
        {"net", ipv4_net_text, "10.0.0.0/-1", std::nullopt},
        {"net", ipv4_net_text, "010.0.0.0/8", std::nullopt},
        {"ports", pair, "1000:2000", "1000:2000"},
        {"ports", pair, "0100:0200", "100:200"}, // 64:128 to iptables as typed
        {"ports", pair, "080:080", "80:80"},
        {"ports", pair, "2000:1000", std::nullopt},
        {"ports", pair, "0200:0100", std::nullopt}, // compared as decimals
        {"ports", pair, "0:10", std::nullopt},
        {"ports", pair, "1:65536", std::nullopt},
        {"host", host_number_text, "7", "7"},
        {"host", host_number_text, "010", "10"},
        {"host", host_number_text, "0100", "100"},
        {"host", host_number_text, "0", std::nullopt},
        {"host", host_number_text, "255", std::nullopt},
        {"host", host_number_text, "7a", std::nullopt},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.fn(r.text), r.written) << r.name << ": " << r.text;
}
