// The class tree on the shaped devices: root "1:", the line class 1:1, the
// five service classes under it and the clients' classes beside them.
#include <algorithm>

#include "firewall/qos.h"
#include "platform/shutils.h"
#include "platform/utils.h"

namespace {

// Builds the shaping classes by running tc commands, the same layout on each device. init_qos
// fills the shared `built` and then calls build_device for every usable device, which adds the
// root, the line class and the service classes. add_client_classes later reads `built` to hang a
// client's class and four leaves below the same line class, so it has to follow init_qos and does
// nothing once deinit_qos has cleared the state. Both paths go through add_class, which picks HTB
// or HFSC wording. The `upload` flag decides which of a client's two limits applies to a device.
struct shaped_device {
    std::string name;
    long rate; // kbit/s
    bool upload;
};

// What init_qos built, for the clients' classes of the same start.
struct tree {
    // Has to agree with the type of the root qdisc, since add_class chooses its words by it.
    bool hfsc = false;
    std::string quantum; // the MTU, so every class may send a whole packet per round
    // The tc words of the leaf discipline; empty leaves each class with the kernel's default
    // queue.
    std::vector<std::string> leaf;
    std::vector<shaped_device> devices;
};
tree built;

// The percentages add up to 100, so the guarantees together just fill the line. HTB offers spare
// bandwidth to the lowest prio first; the HFSC commands do not carry prio.
struct service_class {
    int cls;
    int percent; // of the line rate, guaranteed
    int prio;
};
constexpr service_class service_classes[] = {
    {100, 30, 0}, {10, 25, 1}, {20, 20, 2}, {30, 15, 3}, {40, 10, 4},
};
// A client's leaves base+1 to base+4.
constexpr int client_percent[] = {40, 30, 20, 10};

struct leaf_discipline {
    const char *aqd;
    std::vector<std::string> words;
};

std::vector<std::string> leaf_words(const std::string &aqd) {
    static const leaf_discipline table[] = {
        {"sfq", {"sfq", "perturb", "10"}},
        {"codel", {"codel"}},
        {"fq_codel", {"fq_codel"}},
        {"pie", {"pie"}},
    };
    for (const leaf_discipline &l : table)
        if (aqd == l.aqd) return l.words;
    qz_loginfo("qos", "svqos_aqd \"%s\" is no leaf discipline; the classes keep the default",
               aqd.c_str());
    return {};
}

std::string kbit(long rate) {
    // Integer percentages of a slow line can reach 0, which is no usable class rate: 10 percent of
    // 5 kbit/s is 50 / 100 = 0 and is sent as 1kbit.
    return std::to_string(std::max(1L, rate)) + "kbit";
}

void tc(std::vector<std::string> args, bool quiet = false) {
    args.insert(args.begin(), "tc");
    // `quiet` is for deleting a root qdisc, where an error because none exists is normal.
    _evalpid(args, quiet ? ">/dev/null" : nullptr, 0, nullptr);
}

// A class with a guaranteed `rate`, allowed up to `ceil`.
void add_class(const std::string &dev, const std::string &parent, int cls, long rate, long ceil,
               int prio, bool first) {
    std::vector<std::string> args{"class",  "add",  "dev",     dev,
                                  "parent", parent, "classid", "1:" + std::to_string(cls)};
    if (built.hfsc) {
        args.push_back("hfsc");
        // Only service class 100 passes `first`. Its real-time curve asks for one packet of
        // `quantum` bytes to be sent within 10 ms, whatever the other classes hold.
        if (first) {
            for (const char *w : {"rt", "umax"})
                args.push_back(w);
            args.push_back(built.quantum + "b");
            for (const char *w : {"dmax", "10ms", "rate"})
                args.push_back(w);
            args.push_back(kbit(rate));
        }
        // "ls" shares the link in proportion to the rates and "ul" caps the class, the
        // counterparts of HTB's rate and ceil.
        args.insert(args.end(), {"ls", "rate", kbit(rate), "ul", "rate", kbit(ceil)});
    } else {
        args.insert(args.end(), {"htb", "rate", kbit(rate), "ceil", kbit(ceil)});
        if (prio >= 0) args.insert(args.end(), {"prio", std::to_string(prio)});
        args.insert(args.end(), {"quantum", built.quantum});
    }
    tc(std::move(args));
    // A negative prio marks a client's inner class: its leaves do the queueing, so it gets no
    // discipline of its own.
    if (prio < 0 || built.leaf.empty()) return;
    // tc reads these numbers as hexadecimal, but the same decimal text is used everywhere, so
    // class 1:100 and its queue 100: still belong together.
    std::vector<std::string> leaf{"qdisc",  "add",
                                  "dev",    dev,
                                  "parent", "1:" + std::to_string(cls),
                                  "handle", std::to_string(cls) + ":"};
    leaf.insert(leaf.end(), built.leaf.begin(), built.leaf.end());
    tc(std::move(leaf));
}

void build_device(const shaped_device &d, const std::string &type) {
    // Deleting the root removes the whole earlier tree; otherwise adding the new root and classes
    // would collide with it.
    tc({"qdisc", "del", "dev", d.name, "root"}, true);
    // Traffic that no filter or priority places goes to class 1:30, the one with 15 percent.
    tc({"qdisc", "add", "dev", d.name, "root", "handle", "1:", type, "default", "30"});
    const std::string r = kbit(d.rate);
    if (built.hfsc)
        tc({"class", "add", "dev", d.name, "parent", "1:", "classid", "1:1", "hfsc", "sc", "rate",
            r, "ul", "rate", r});
    else
        tc({"class", "add", "dev", d.name, "parent", "1:", "classid", "1:1", "htb", "rate", r,
            "ceil", r, "quantum", built.quantum});
    // On a 10000 kbit/s line class 100 is guaranteed 3000 and class 40 gets 1000, and each may
    // borrow up to 10000.
    for (const service_class &c : service_classes)
        add_class(d.name, "1:1", c.cls, d.rate * c.percent / 100, d.rate, c.prio, c.cls == 100);
}

bool usable(const std::string &dev) {
    return !dev.empty() && dev != "xx" && ifexists(dev);
}

} // namespace

void init_qos(const std::string &type, long uplink, long downlink, const std::string &wan_device,
              int mtu, const std::string &imq, const std::string &aqd, const char *lan_imq) {
    // Emptied first, so devices of an earlier start are not built again. All fields must be set
    // before build_device runs, as add_class reads them.
    built = {};
    built.hfsc = type == "hfsc";
    // An MTU outside 576 to 65535 counts as unknown: 0 becomes 1500, while 1492 is kept.
    built.quantum = std::to_string(mtu >= 576 && mtu <= 65535 ? mtu : 1500);
    built.leaf = leaf_words(aqd);
    if (usable(wan_device)) built.devices.push_back({wan_device, uplink, true});
    if (usable(imq)) built.devices.push_back({imq, downlink, false});
    // The pointer may be null and is tested before a string is made from it.
    if (lan_imq && usable(lan_imq)) built.devices.push_back({lan_imq, uplink, true});
    for (const shaped_device &d : built.devices)
        build_device(d, built.hfsc ? "hfsc" : "htb");
}

void deinit_qos(const std::string &wan_device, const std::string &imq0, const std::string &imq1) {
    for (const std::string &dev : {wan_device, imq0, imq1})
        if (usable(dev)) tc({"qdisc", "del", "dev", dev, "root"}, true);
    built = {};
}

// Needs the tree of init_qos, since it refers to root 1: and class 1:100. Header length 5 means 20
// bytes, which puts the TCP flags at 20 + 13 = 33; mask 0xffc0 lets total lengths 0 to 63 through.
void init_ackprio(const std::string &dev) {
    // IPv4 without options, shorter than 64 bytes, TCP with only ACK set.
    tc({"filter", "add",   "dev",   dev,    "parent",   "1:",  "protocol", "ip",     "prio",
        "1",      "u32",   "match", "ip",   "protocol", "6",   "0xff",     "match",  "u8",
        "0x05",   "0x0f",  "at",    "0",    "match",    "u16", "0x0000",   "0xffc0", "at",
        "2",      "match", "u8",    "0x10", "0xff",     "at",  "33",       "flowid", "1:100"});
}

void add_client_classes(int base, long uplink, long downlink, int, int) {
    if (built.devices.empty()) return;
    // Testing the highest leaf is enough, as the lower numbers fit whenever it does.
    if (get_tcfmark(base + 4, 1).empty()) {
        qz_loginfo("qos", "client classes from %d do not fit the mark; that client is not limited",
                   base);
        return;
    }
    bool egress = false;
    for (const shaped_device &d : built.devices) {
        long rate = d.upload ? uplink : downlink;
        // No limit in this direction means no classes on this device; the other devices are still
        // handled.
        if (rate <= 0) continue;
        // A client cannot be promised more than the line has: 20000 on a 10000 kbit/s device
        // becomes 10000.
        rate = std::min(rate, d.rate);
        add_class(d.name, "1:1", base, rate, rate, -1, false);
        for (int k = 1; k <= 4; ++k) {
            const int cls = base + k;
            // With a client rate of 1000 the leaves are guaranteed 400, 300, 200 and 100, and each
            // may use the full 1000 when the others are idle.
            add_class(d.name, "1:" + std::to_string(base), cls, rate * client_percent[k - 1] / 100,
                      rate, k - 1, false);
            // Preference 20 puts this filter behind the ACK filter of init_ackprio, which has
            // preference 1 and so is tried first.
            tc({"filter", "add", "dev", d.name, "parent", "1:", "protocol", "all", "prio", "20",
                "u32", "match", "mark", get_tcfmark(cls, 1), get_tcfmark(cls, 2), "flowid",
                "1:" + std::to_string(cls)});
        }
        egress = egress || d.upload;
    }
    // Leaving by a shaped device, the class is chosen by the packet's
    // priority too: HTB and HFSC take it before their filters, also where
    // the kernel's u32 filter cannot match marks.
    if (!egress) return;
    for (int k = 1; k <= 4; ++k) {
        const int cls = base + k;
        qos_mangle(true, {"-A", "FILTER_OUT", "-m", "mark", "--mark", qos_nfmark(cls), "-j",
                          "CLASSIFY", "--set-class", "1:" + std::to_string(cls)});
    }
}
