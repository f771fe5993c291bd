// The web server's command line (a stand-in records it: the device's httpd is
// not packaged) and its stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mgmt_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/management.h"

using namespace mgmt_test;

TEST(Httpd, CommandLines) {
    struct httpd_case {
        const char *http, *http_port, *https, *https_port; // null: unset
        const char *call;                                  // null: nothing launched
    };
    const httpd_case cases[] = {
        {"1", "", "0", "443", "httpd -n"},
        {"0", "80", "1", "443", "httpd -S -m 443"},
        {"1", "80", "1", "443", "httpd -n -S -p 80 -m 443"},
        {"1", "8080", "0", "", "httpd -n -p 8080"},
        {"0", "80", "0", "443", nullptr},
        // Anything but 0 switches a server on.
        {nullptr, nullptr, nullptr, nullptr, "httpd -n -S"},
        // A port httpd could not read leaves it its default one.
        {"1", "80x", "0", "", "httpd -n"},
        {"1", "-p 1", "1", "70000", "httpd -n -S"},
    };
    for (const httpd_case &c : cases) {
        SCOPED_TRACE(c.call ? c.call : "nothing");
        const std::pair<const char *, const char *> values[] = {{"http_enable", c.http},
                                                                {"http_lanport", c.http_port},
                                                                {"https_enable", c.https},
                                                                {"https_lanport", c.https_port}};
        for (const auto &[key, value] : values)
            value ? nvram_set(key, value) : nvram_unset(key);
        clear_trace();
        start_httpd();
        std::vector<std::string> want;
        if (c.call) want.push_back(c.call);
        EXPECT_TRUE(wait_for([&] { return calls_of("httpd") == want; }, c.call ? 3000 : 300))
            << (calls_of("httpd").empty() ? "" : calls_of("httpd")[0]);
    }
    EXPECT_TRUE(wait_log_contains("http_lanport is no port number"));
    EXPECT_TRUE(wait_log_contains("https_lanport is no port number"));
}

TEST(Httpd, StopEndsTheServerAndItsPidFile) {
    start_named_process("httpd");
    write_text("/var/run/httpd.pid", "1234\n");
    stop_httpd();
    EXPECT_EQ(pidof("httpd"), -1);
    EXPECT_FALSE(f_exists("/var/run/httpd.pid"));
    EXPECT_TRUE(wait_log_contains("daemon successfully stopped"));
}
