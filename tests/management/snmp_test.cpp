// The SNMP agent's configuration as the real snmpd reads it, and the agent
// the start runs: who gets an answer, the reload of a running agent, a file
// the user keeps on the flash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mgmt_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/management.h"

using namespace mgmt_test;

namespace {

const char sysname_oid[] = ".1.3.6.1.2.1.1.5.0";
const char fixed_lines[] = "sysservices 9\npass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n";

void set_texts(const char *location, const char *contact, const char *name, const char *ro,
               const char *rw) {
    nvram_set("snmpd_syslocation", location);
    nvram_set("snmpd_syscontact", contact);
    nvram_set("snmpd_sysname", name);
    nvram_set("snmpd_rocommunity", ro);
    nvram_set("snmpd_rwcommunity", rw);
}

// What snmpd itself says of configuration files (a list joined by ','): its
// lines that name one of them.
std::string snmpd_verdict(const std::string &paths) {
    run_result r = run_capture({"timeout", "2", "snmpd", "-f", "-Lo", "-C", "-c", paths});
    std::string said;
    for (const std::string &line : split_words(r.out + r.err, '\n'))
        if (line.find(".conf: line ") != std::string::npos) said += line + "\n";
    return said;
}

// The running agent's command line. snmpd forks twice on its way to the
// background: for a moment the one found may be the first child, exiting.
std::vector<std::string> agent_argv() {
    std::vector<std::string> argv;
    wait_for([&] { return !(argv = process_argv("snmpd")).empty(); });
    return argv;
}

// The agent's sysName for `community`, "" when it gives no answer.
std::string sysname_for(const std::string &community) {
    run_result r = run_capture({"snmpget", "-v2c", "-c", community, "-t", "1", "-r", "0", "-Oqv",
                                "127.0.0.1", sysname_oid});
    return r.status == 0 ? r.out : "";
}

class Snmp : public testing::Test {
  protected:
    void SetUp() override {
        // No MIB files here: the agent and the client stay quiet about it.
        setenv("MIBS", "", 1);
        nvram_set("snmpd_enable", "1");
    }
};

} // namespace

TEST_F(Snmp, TheConfigurationHoldsTheSetTextsAndIsPrivate) {
    set_texts("Attic shelf, left", "Admin <admin@lan.test>", "edge", "watch", "change");
    start_snmp();
    EXPECT_EQ(read_text("/tmp/snmpd.conf"), std::string("syslocation Attic shelf, left\n"
                                                        "syscontact Admin <admin@lan.test>\n"
                                                        "sysname edge\n"
                                                        "rocommunity watch\n"
                                                        "rwcommunity change\n") +
                                                fixed_lines);
    EXPECT_EQ(mode_of("/tmp/snmpd.conf"), 0600u);
    EXPECT_EQ(snmpd_verdict("/tmp/snmpd.conf"), "");

    set_texts("", "", "", "", "");
    start_snmp();
    EXPECT_EQ(read_text("/tmp/snmpd.conf"), fixed_lines);
}

TEST_F(Snmp, TextsThatSnmpdWouldReadOtherwiseAreLeftOut) {
    struct bad_case {
        const char *key, *value;
    };
    const bad_case cases[] = {
        {"snmpd_syslocation", "hall\nrwcommunity open"},
        {"snmpd_syscontact", "me\r\nrocommunity open"},
        {"snmpd_sysname", "edge\tx"},
        {"snmpd_rocommunity", "pub lic"},     // community "pub" from source "lic"
        {"snmpd_rocommunity", "\"quoted\""},  // read as quoted
        {"snmpd_rwcommunity", "back\\slash"}, // read as "backslash"
        {"snmpd_rwcommunity", "it's"},
        {"snmpd_rwcommunity", "open\nrwcommunity all"},
    };
    std::string files;
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.value);
        set_texts("hall", "me", "edge", "watch", "change");
        nvram_set(c.key, c.value);
        start_snmp();
        const std::string conf = read_text("/tmp/snmpd.conf");
        EXPECT_EQ(conf.find("open"), std::string::npos) << conf;
        EXPECT_EQ(lines_of(read_text("/tmp/snmpd.conf")).size(), 6u)
            << conf; // four texts and the fixed two
        EXPECT_TRUE(wait_log_contains(std::string(c.key) + " left out"));
        const std::string copy = "/tmp/case" + std::to_string(files.size()) + ".conf";
        write_text(copy, conf);
        files += (files.empty() ? "" : ",") + copy;
    }
    // The control: a community with a blank is what snmpd would refuse.
    write_text("/tmp/control.conf", "rocommunity pub lic\n");
    EXPECT_EQ(snmpd_verdict(files + ",/tmp/control.conf"),
              "/tmp/control.conf: line 1: Error: cannot resolve IPv4 source hostname\n");
}

TEST_F(Snmp, TheAgentAnswersItsCommunitiesAndRereadsItsConfiguration) {
    set_texts("hall", "me", "edge", "watch", "change");
    start_snmp();
    EXPECT_EQ(agent_argv(), (std::vector<std::string>{"snmpd", "-c", "/tmp/snmpd.conf"}));
    EXPECT_TRUE(wait_for([] { return sysname_for("watch") == "\"edge\"\n"; }));
    EXPECT_EQ(sysname_for("change"), "\"edge\"\n");
    EXPECT_EQ(sysname_for("public"), "");
    EXPECT_EQ(sysname_for("watchx"), "");

    // A start with the agent running makes it reread the file; the old
    // community no longer answers.
    const int pid = pidof("snmpd");
    set_texts("hall", "me", "core", "look", "");
    restart_snmp();
    EXPECT_EQ(pidof("snmpd"), pid);
    EXPECT_TRUE(wait_log_contains("config reloaded"));
    EXPECT_TRUE(wait_for([] { return sysname_for("look") == "\"core\"\n"; }));
    EXPECT_EQ(sysname_for("watch"), "");
    EXPECT_EQ(sysname_for("change"), "");

    nvram_set("snmpd_enable", "0");
    start_snmp();
    EXPECT_EQ(pidof("snmpd"), -1);
}

TEST_F(Snmp, AFileKeptOnTheFlashIsReadNotOverwritten) {
    const std::string kept = "rocommunity flashcomm\nsysname kept\n";
    write_text("/jffs/etc/snmp/snmpd.conf", kept);
    set_texts("", "", "generated", "watch", "");
    start_snmp();
    EXPECT_EQ(read_text("/jffs/etc/snmp/snmpd.conf"), kept);
    EXPECT_EQ(read_text("/tmp/snmpd.conf"),
              "sysname generated\nrocommunity watch\n" + std::string(fixed_lines));
    EXPECT_EQ(agent_argv(), (std::vector<std::string>{"snmpd", "-c", "/jffs/etc/snmp/snmpd.conf"}));
    EXPECT_TRUE(wait_for([] { return sysname_for("flashcomm") == "\"kept\"\n"; }));
}
