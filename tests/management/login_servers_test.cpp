// The telnet and SSH servers stay off while anyone could log in as root with
// a known password, or with none; a start then also ends a running server.
#include <gtest/gtest.h>

#include <string>

#include "mgmt_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/management.h"

using namespace mgmt_test;

namespace {

struct login_case {
    const char *name;
    const char *username; // null: the factory one
    const char *password; // null: the factory one
    const char *enable;
    bool starts;
};

const login_case login_cases[] = {
    {"factory credentials", nullptr, nullptr, "1", false},
    // Root logs in with http_passwd whatever the user name is.
    {"own user name, factory password", "$1$x$own.user", nullptr, "1", false},
    {"factory user name, own password", nullptr, own_password_hash, "1", true},
    {"own credentials", "$1$x$own.user", own_password_hash, "1", true},
    {"no password at all", "$1$x$own.user", "", "1", false},
    {"switched off", "$1$x$own.user", own_password_hash, "0", false},
    {"switch unset: on", "$1$x$own.user", own_password_hash, nullptr, true},
};

void set_credentials(const login_case &c, const char *enable_key) {
    nvram_set("http_username", c.username ? c.username : factory_http_username_hash);
    nvram_set("http_passwd", c.password ? c.password : factory_http_passwd_hash);
    if (c.enable)
        nvram_set(enable_key, c.enable);
    else
        nvram_unset(enable_key);
}

} // namespace

TEST(LoginServers, TelnetStartsOnlyWithAPasswordOfItsOwn) {
    for (const login_case &c : login_cases) {
        SCOPED_TRACE(c.name);
        set_credentials(c, "telnetd_enable");
        start_named_process("telnetd");
        clear_trace();
        start_telnetd();
        EXPECT_EQ(pidof("telnetd"), -1); // the running one was stopped
        EXPECT_EQ(calls_of("telnetd").size(), c.starts ? 1u : 0u);
    }
}

TEST(LoginServers, SshStartsOnlyWithAPasswordOfItsOwn) {
    write_text("/tmp/loginprompt", "router\n");
    for (const login_case &c : login_cases) {
        SCOPED_TRACE(c.name);
        set_credentials(c, "sshd_enable");
        stop_sshd();
        start_named_process("dropbear"); // a server left from before
        const int old = pidof("dropbear");
        start_sshd();
        const int now = pidof("dropbear");
        EXPECT_NE(now, old);
        EXPECT_EQ(now != -1, c.starts);
    }
    EXPECT_TRUE(wait_log_contains("not started while the factory password is in place"));
    EXPECT_TRUE(wait_log_contains("not started: no password is set"));
}
