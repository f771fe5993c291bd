// The address-with-prefix check the rule builders use for source filters.
#include <gtest/gtest.h>

#include "firewall/firewall.h"
#include "platform/validate.h"

TEST(FirewallValidate, NetworkWithPrefix) {
    using check = bool (*)(std::string_view);
    struct row {
        const char *name;
        check fn;
        std::vector<const char *> good, bad;
    };
    const row rows[] = {
        {"ipv4 net",
         valid_ipv4_net,
         {"10.0.0.0/8", "192.168.1.5", "10.0.0.0/255.0.0.0", "1.2.3.4/32"},
         {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/255.0.255.0", "10.0.0/8", "10.0.0.0/-1"}},
    };
    for (const row &r : rows) {
        for (const char *g : r.good)
            EXPECT_TRUE(r.fn(g)) << r.name << ": " << g;
        for (const char *b : r.bad)
            EXPECT_FALSE(r.fn(b)) << r.name << ": " << b;
    }
}
