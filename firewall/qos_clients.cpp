// Per-client limits: LAN MACs, IP addresses or networks and whole devices,
// each with classes of its own, its service filters and the rules that mark
// its packets for them. Clients are numbered in one sequence from 210 in
// steps of 10: MACs, then addresses, then devices.
#include <initializer_list>

#include "firewall/firewall.h"
#include "firewall/qos.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"

namespace {

// Turns the entries of svqos_macs, svqos_ips and svqos_devs into classes and mangle rules.
// classify_clients runs the lists in that order and hands the running base number from one to the
// next, so a client's class and mark numbers follow from its position. Devices take three passes
// over one parsed vector: the chains must exist before filters go into them, and the closing mark
// and RETURN must come after the filters. FILTER_IN and FILTER_OUT have to exist already;
// build_qos_rules creates them before it calls classify_clients.
constexpr int first_base = 210;

// The four numbers after a client's name: uplink, downlink, third, fourth.
struct client_numbers {
    int up = 0, down = 0, third = 0, fourth = 0;
};

// Reads the items at the given positions into up, down, third and fourth, in that order. The
// caller must check the item count first and pass at most four positions. MAC entries pass {1, 2,
// 4, 5}, so their item 3 is skipped unread.
bool read_numbers(const std::vector<std::string> &items, std::initializer_list<size_t> at,
                  client_numbers &n) {
    int *fields[] = {&n.up, &n.down, &n.third, &n.fourth};
    size_t i = 0;
    for (size_t index : at)
        if (!qos_number(items[index], *fields[i++])) return false;
    return true;
}

// A device entry: its service is named, "none" (or "|"), or not there at all.
enum class dev_service { named, none, absent };
struct dev_client {
    std::string dev;
    client_numbers n;
    dev_service service = dev_service::absent;
    std::string service_name;
    // False keeps the entry in the vector without rules, so the devices after it keep their
    // numbers.
    bool usable = true;
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int classify_macs(int base, const std::vector<qos_service> &services, std::string &file) {
    for (const qos_entry &e : qos_entries(nvram_safe_get("svqos_macs"))) {
        client_numbers n;
        // A short entry or a bad number ends the list here, later entries included; a bad MAC
        // below costs just its own entry.
        if (e.items.size() < 6 || !read_numbers(e.items, {1, 2, 4, 5}, n)) break;
        const std::string &mac = e.items[0];
        if (!valid_mac(mac)) {
            fw_left_out("svqos_macs", mac, "no MAC address");
        } else {
            file += mac + "\n";
            add_client_classes(base, n.up, n.down, n.third, n.fourth);
            for (const qos_service &s : services)
                add_client_mac_srvfilter(s.name, s.type, s.ports, s.level, base, mac);
            // Catch-all after the service filters: it matches packets whose QoS field is still
            // unset, so a mark already given stays. The first client, base 210, gets level 213.
            // The mac match works on incoming packets, hence FILTER_IN alone.
            qos_mangle(true, joined({"-A", "FILTER_IN", "-m", "mac", "--mac-source", mac},
                                    set_qos_mark_words(qos_nfmark(base + 3))));
        }
        // A left-out MAC uses up its number too: with a bad first entry, the second still gets
        // 220.
        base += 10;
    }
    return base;
}

int classify_ips(int base, const std::vector<qos_service> &services, std::string &file) {
    for (const qos_entry &e : qos_entries(nvram_safe_get("svqos_ips"))) {
        client_numbers n;
        if (e.items.size() < 5 || !read_numbers(e.items, {1, 2, 3, 4}, n)) break;
        // A prefix length goes in canonical decimal ("/010" would be /8).
        const std::optional<std::string> net = ipv4_net_text(e.items[0]);
        if (!net) {
            fw_left_out("svqos_ips", e.items[0], "no IPv4 address or network");
        } else {
            const std::string &address = *net;
            file += address + "\n";
            add_client_classes(base, n.up, n.down, n.third, n.fourth);
            for (const qos_service &s : services)
                add_client_ip_srvfilter(s.name, s.type, s.ports, s.level, base, address);
            // Four rules, since the client may be source or destination in either chain; not
            // mirrored, because the address is IPv4.
            for (const char *chain : {"FILTER_OUT", "FILTER_IN"})
                for (const char *side : {"-s", "-d"})
                    qos_mangle(false, joined({"-A", chain, side, address},
                                             set_qos_mark_words(qos_nfmark(base + 3))));
        }
        base += 10;
    }
    return base;
}

std::vector<dev_client> read_devices() {
    std::vector<dev_client> out;
    for (const qos_entry &e : qos_entries(nvram_safe_get("svqos_devs"))) {
        dev_client c;
        if (e.items.size() < 5 || !read_numbers(e.items, {1, 2, 3, 4}, c.n)) break;
        c.dev = e.items[0];
        // With five items, "eth1 100 200 0 0|" counts as none and gets the general services, while
        // the same text without the closing bar is absent: classes, but no service filters and no
        // closing mark.
        if (e.items.size() >= 6) {
            c.service_name = e.items[5];
            c.service = c.service_name == "none" ? dev_service::none : dev_service::named;
        } else if (e.barred) {
            c.service = dev_service::none; // the bar in the service's place
        }
        // Longer names would cut the chain names short, and two devices
        // would share chains.
        if (!valid_ifname(c.dev)) {
            fw_left_out("svqos_devs", c.dev, "no interface name");
            c.usable = false;
        }
        out.push_back(std::move(c));
    }
    return out;
}

// A 15-character interface name makes the longer _OUT name 26 characters, within the 28 that
// iptables allows.
std::string chain_in(const dev_client &c) {
    return "FILTER_" + c.dev + "_IN";
}
std::string chain_out(const dev_client &c) {
    return "FILTER_" + c.dev + "_OUT";
}

// The name is noted even for mac80211 devices, which are not taken down; raise_qos_interfaces
// skips them in the same way. Two calls for one device leave a single entry.
void take_down(const std::string &dev) {
    if (!is_mac80211(dev)) ifconfig(dev, 0, nullptr, nullptr);
    list_append_unique(qos_ifaces, dev);
}

// Pass 1: the device's chains, its IMQ diversion in LAN mode, and the hooks
// from FILTER_IN and FILTER_OUT.
void hook_device(const dev_client &c, bool lan_mode) {
    const std::string &x = c.dev;
    for (const std::string &chain : {chain_in(c), chain_out(c)})
        for (const char *op : {"-F", "-X", "-N"})
            qos_mangle(true, {op, chain});
    const bool bridged = nvram_match(x + "_bridged", "1");
    if (lan_mode) {
        if (bridged) take_down(x);
        for (const char *chain : {"INPUT", "FORWARD"}) {
            // For traffic entering through a bridge port, -i sees the bridge and not the port, so
            // the physdev match is needed.
            if (bridged)
                qos_mangle_once(
                    true, "-A",
                    {chain, "-m", "physdev", "--physdev-in", x, "-j", "IMQ", "--todev", "0"});
            else
                qos_mangle_once(true, "-A", {chain, "-i", x, "-j", "IMQ", "--todev", "0"});
        }
    }
    std::vector<std::string> in_hook{"FILTER_IN", "-i", x, "-j", chain_in(c)};
    std::vector<std::string> out_hook{"FILTER_OUT", "-o", x, "-j", chain_out(c)};
    if (bridged) {
        take_down(x);
        in_hook = {"FILTER_IN", "-m", "physdev", "--physdev-in", x, "-j", chain_in(c)};
        out_hook = {"FILTER_OUT",    "-m", "physdev", "--physdev-is-bridged",
                    "--physdev-out", x,    "-j",      chain_out(c)};
    }
    // Deleting first leaves one hook when the same device is listed twice.
    qos_mangle(true, joined({"-D"}, in_hook));
    qos_mangle(true, joined({"-D"}, out_hook));
    qos_mangle(true, joined({"-A"}, in_hook));
    qos_mangle(true, joined({"-A"}, out_hook));
}

// Pass 2: the device's classes and service filters.
void filter_device(const dev_client &c, int base, const std::vector<qos_service> &services,
                   const std::vector<qos_filter> &filters) {
    add_client_classes(base, c.n.up, c.n.down, c.n.third, c.n.fourth);
    std::vector<qos_service> wanted;
    if (c.service == dev_service::named) {
        const qos_filter *found = nullptr;
        // There is no break, so among filters of the same name the last one wins.
        for (const qos_filter &f : filters)
            if (f.name == c.service_name) found = &f;
        if (!found) {
            fw_left_out("svqos_devs", c.service_name, "unknown service; no service filter");
            return;
        }
        // The stored range becomes port text, 80 and 90 giving "80:90", and the entry's fourth
        // number serves as the level.
        wanted.push_back(
            {c.service_name, qos_filter_protocols[found->protocol],
             std::to_string(found->first_port) + ":" + std::to_string(found->last_port),
             c.n.fourth});
    } else if (c.service == dev_service::none) {
        wanted = services;
    }
    for (const qos_service &s : wanted)
        for (const std::string &chain : {chain_in(c), chain_out(c)})
            add_client_dev_srvfilter(s.name, s.type, s.ports, s.level, base, chain);
}

// Pass 3: a device without a service marks the rest of its traffic; every
// device chain ends by returning.
void close_device(const dev_client &c, int mark) {
    // Deleting before appending also moves the RETURN of a device listed twice behind the rules
    // its second entry adds.
    auto once = [&](const std::vector<std::string> &tail) {
        const std::vector<std::string> in = joined({chain_in(c)}, tail);
        const std::vector<std::string> out = joined({chain_out(c)}, tail);
        qos_mangle(true, joined({"-D"}, in));
        qos_mangle(true, joined({"-D"}, out));
        qos_mangle(true, joined({"-A"}, in));
        qos_mangle(true, joined({"-A"}, out));
    };
    if (c.service == dev_service::none) once(set_qos_mark_words(qos_nfmark(mark)));
    once({"-j", "RETURN"});
}

void write_list(const char *path, const std::string &content) {
    if (write_file_atomic(path, content, 0644) != 0)
        qz_loginfo("qos", "cannot write %s; the classification goes on without it", path);
}

} // namespace

void classify_clients() {
    const bool lan_mode = nvram_match("wshaper_dev", "LAN");
    const std::vector<qos_service> services = qos_services(nvram_safe_get("svqos_svcs"));
    std::string macs, ips;
    insmod("xt_physdev");

    int base = classify_macs(first_base, services, macs);
    base = classify_ips(base, services, ips);

    const std::vector<dev_client> devices = read_devices();
    for (const dev_client &c : devices)
        if (c.usable) hook_device(c, lan_mode);
    std::vector<qos_filter> filters = get_filters_list();
    // Pass 2 moves base on, so pass 3 restarts from this value and takes the same steps, unusable
    // entries included. With two MACs and one address, devices start at 240 and their closing
    // marks at 243.
    const int first_device = base;
    for (const dev_client &c : devices) {
        if (c.usable) filter_device(c, base, services, filters);
        base += 10;
    }
    free_filters(filters);
    int mark = first_device + 3;
    for (const dev_client &c : devices) {
        if (c.usable) close_device(c, mark);
        mark += 10;
    }
    // Written even when empty, so that a list from an earlier start is replaced.
    write_list("/tmp/aqos_macs", macs);
    write_list("/tmp/aqos_ips", ips);
}
