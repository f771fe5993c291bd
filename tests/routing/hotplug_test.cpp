// The network hotplug event: queue masks and flow counts (written into a
// file system mounted over the interface's queues, as the sandbox's veth
// refuses them), the single-processor case, station interfaces joining and
// leaving their parent's bridge, and hostile interface names.
#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "platform/nvram.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

// Sends add and remove events to the hotplug_net service and checks what it writes to queue files
// and does with bridges. The queue tests mount a tmpfs over the interface's queue directory and
// fill each file with this marker, so a file still holding it was not written. Events travel as
// the INTERFACE and ACTION environment variables, which the hotplug helper sets. The station tests
// use real links and bridges, and the last test places marker files where a path-like name would
// lead.
constexpr char untouched[] = "untouched";

// Queue files for 8 queues under `dir`, each holding `untouched`.
void make_queue_files(const std::string &dir) {
    for (int n = 0; n < 8; n++) {
        const std::string rx = dir + "/rx-" + std::to_string(n) + "/";
        const std::string tx = dir + "/tx-" + std::to_string(n) + "/";
        write_text(rx + "rps_cpus", untouched);
        write_text(rx + "rps_flow_cnt", untouched);
        write_text(tx + "xps_cpus", untouched);
    }
}

void mount_queues(const std::string &ifname) {
    const std::string dir = "/sys/class/net/" + ifname + "/queues";
    run_result r = run_capture({"mount", "-t", "tmpfs", "tmpfs", dir});
    // ASSERT_EQ returns from the function it stands in and so needs a void one; when the mount
    // fails, no queue files are made.
    ASSERT_EQ(r.status, 0) << r.err;
    make_queue_files(dir);
}

run_result hotplug(const std::string &interface, const std::string &action) {
    return service("hotplug_net", "start", {}, {{"INTERFACE", interface}, {"ACTION", action}});
}

std::string queue_file(const std::string &ifname, const std::string &name) {
    return read_text("/sys/class/net/" + ifname + "/queues/" + name);
}

} // namespace

TEST(Hotplug, QueuesSpreadOverTheProcessors) {
    add_veth("ve0");
    mount_queues("ve0");
    const int cpus = get_nprocs();
    // With one processor the service writes no masks at all, which the next test covers, so the
    // comparisons below would not apply.
    ASSERT_GT(cpus, 1) << "this test needs more than one processor";
    EXPECT_EQ(hotplug("ve0", "add").status, 0);
    for (int n = 0; n < 8; n++) {
        // Queue n to processor n alone; none when there is no processor n.
        const unsigned long mask = n < cpus ? 1UL << n : 0;
        char hex[20];
        snprintf(hex, sizeof hex, "%lx", mask);
        const std::string q = std::to_string(n);
        EXPECT_EQ(queue_file("ve0", "rx-" + q + "/rps_cpus"), hex) << n;
        EXPECT_EQ(queue_file("ve0", "tx-" + q + "/xps_cpus"), hex) << n;
        // The flow count is the same for all eight queues, including those whose mask is 0.
        EXPECT_EQ(queue_file("ve0", "rx-" + q + "/rps_flow_cnt"), "256") << n;
    }
    // Other events leave the queues alone.
    make_queue_files("/sys/class/net/ve0/queues");
    hotplug("ve0", "remove");
    EXPECT_EQ(queue_file("ve0", "rx-0/rps_cpus"), untouched);
}

TEST(Hotplug, SingleProcessorWritesNoQueueSettings) {
    add_veth("ve0");
    mount_queues("ve0");
    // The kernel lists online processors as ranges, and "0" names processor 0 alone. Mounting the
    // file over the real list makes the machine look like a single-processor one.
    write_text("/tmp/online", "0\n");
    ASSERT_EQ(
        run_capture({"mount", "--bind", "/tmp/online", "/sys/devices/system/cpu/online"}).status,
        0);
    hotplug("ve0", "add");
    for (const char *name :
         {"rx-0/rps_cpus", "rx-0/rps_flow_cnt", "tx-0/xps_cpus", "rx-1/rps_cpus"})
        EXPECT_EQ(queue_file("ve0", name), untouched) << name;
}

TEST(Hotplug, StationInterfaceJoinsAndLeavesItsParentsBridge) {
    add_veth("wlan0.sta1");
    add_veth("wlan1.sta2");
    // Taken down first, so that the UP flag seen later must come from the add event.
    run_capture({"ip", "link", "set", "wlan0.sta1", "down"});
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    run_capture({"ip", "link", "add", "br0", "type", "bridge"});
    // The entry names wlan0, not the station interface: the bridge, the priority 12 and the
    // hairpin mode 1 have to be found through the part of the name before the dot.
    nvram_set("bridgesif", "br1>wlan0>12>1");
    nvram_set("wlan1_bridged", "0");

    hotplug("wlan0.sta1", "add");
    EXPECT_TRUE(has_flag("wlan0.sta1", "UP"));
    EXPECT_TRUE(is_bridged_in("wlan0.sta1", "br1"));
    // The parent's port settings.
    EXPECT_EQ(port_value("wlan0.sta1", "priority"), "12");
    EXPECT_EQ(port_value("wlan0.sta1", "hairpin_mode"), "1");
    // A routed parent's station stays out of every bridge.
    hotplug("wlan1.sta2", "add");
    EXPECT_EQ(link_line("wlan1.sta2").find(" master "), std::string::npos);

    hotplug("wlan0.sta1", "remove");
    EXPECT_FALSE(has_flag("wlan0.sta1", "UP"));
    EXPECT_FALSE(is_bridged_in("wlan0.sta1", "br1"));
}

TEST(Hotplug, HostileInterfaceNamesReachNoPath) {
    // /sys/class/net/../../../tmp/x is /tmp/x.
    make_queue_files("/tmp/x/queues");
    struct row {
        const char *what;
        std::map<std::string, std::string> env;
    };
    // Linux interface names hold at most 15 characters, so the 16-character one is just too long.
    // The names "." and ".." contain no slash, yet as path components they would lead out of an
    // interface's own directory. The last row leaves ACTION unset altogether.
    const row rows[] = {
        {"a path", {{"INTERFACE", "../../../tmp/x"}, {"ACTION", "add"}}},
        {"..", {{"INTERFACE", ".."}, {"ACTION", "add"}}},
        {".", {{"INTERFACE", "."}, {"ACTION", "add"}}},
        {"empty", {{"INTERFACE", ""}, {"ACTION", "add"}}},
        {"16 characters", {{"INTERFACE", "abcdefghijklmnop"}, {"ACTION", "add"}}},
        {"no action", {{"INTERFACE", "../../../tmp/x"}}},
    };
    for (const row &c : rows) {
        run_result r = service("hotplug_net", "start", {}, c.env);
        // A refused name still ends with status 0, so it is the untouched markers that show
        // nothing was written.
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(read_text("/tmp/x/queues/rx-0/rps_cpus"), untouched) << c.what;
        EXPECT_EQ(read_text("/tmp/x/queues/rx-0/rps_flow_cnt"), untouched) << c.what;
    }
    EXPECT_TRUE(wait_log_contains("INTERFACE: entry \"../../../tmp/x\" left out"));
}
