// The kernel's radios through nl80211 (generic netlink, libnl-genl): the
// wiphy dump and the survey of an interface. Where the kernel has no nl80211
// family both come back empty.
#include <algorithm>
#include <dirent.h>
#include <linux/nl80211.h>
#include <memory>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <optional>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wiphy.h"

namespace {

// These deleters let the early returns below release libnl objects without cleanup code;
// unique_ptr does not call them for null.
struct sock_free {
    void operator()(nl_sock *s) const { nl_socket_free(s); }
};
struct msg_free {
    void operator()(nl_msg *m) const { nlmsg_free(m); }
};
// Callback sets are reference counted, so this drops a reference instead of freeing outright.
struct cb_put {
    void operator()(nl_cb *c) const { nl_cb_put(c); }
};

// Owns the socket of one query. The family number is assigned by the kernel at run time, so it has
// to be resolved before a message can be built.
struct nl80211_link {
    std::unique_ptr<nl_sock, sock_free> sock;
    int family = -1;
};

// Each query opens its own link, and the socket closes when the link goes out of scope. Any
// failing step gives nullopt, which callers treat like a kernel without nl80211.
std::optional<nl80211_link> open_nl80211() {
    nl80211_link link;
    link.sock.reset(nl_socket_alloc());
    if (!link.sock || genl_connect(link.sock.get()) < 0) return std::nullopt;
    link.family = genl_ctrl_resolve(link.sock.get(), "nl80211");
    if (link.family < 0) return std::nullopt;
    return link;
}

// The argument is the state variable of dump(); 0 ends its receive loop as a success.
int on_finish(nl_msg *, void *arg) {
    *static_cast<int *>(arg) = 0;
    return NL_STOP;
}
// The kernel reports a negative errno, which is kept. Anything else becomes -1, because a state of
// 0 would read as success and a positive one would keep the loop waiting.
int on_error(sockaddr_nl *, nlmsgerr *err, void *arg) {
    *static_cast<int *>(arg) = err->error < 0 ? err->error : -1;
    return NL_STOP;
}

// Sends a dump request for `cmd` (with `ifindex` when positive) and hands
// every reply to `handler`. False when the request failed.
bool dump(nl80211_link &link, uint8_t cmd, int ifindex, int (*handler)(nl_msg *, void *),
          void *arg) {
    std::unique_ptr<nl_msg, msg_free> msg(nlmsg_alloc());
    std::unique_ptr<nl_cb, cb_put> cb(nl_cb_alloc(NL_CB_DEFAULT));
    if (!msg || !cb) return false;
    // The zero port and sequence number are filled in by nl_send_auto() when the message is sent.
    if (!genlmsg_put(msg.get(), 0, 0, link.family, 0, NLM_F_DUMP, cmd, 0)) return false;
    // Without this flag the kernel fits each wiphy into a single message and leaves out newer
    // details. With it, on_wiphy() has to merge several messages per radio.
    if (cmd == NL80211_CMD_GET_WIPHY && nla_put_flag(msg.get(), NL80211_ATTR_SPLIT_WIPHY_DUMP) < 0)
        return false;
    // The wiphy dump passes 0 and so covers every radio; survey and scan dumps need the interface.
    if (ifindex > 0 && nla_put_u32(msg.get(), NL80211_ATTR_IFINDEX, ifindex) < 0) return false;
    // The callbacks below write to this local through its address, which holds because cb is used
    // only within this call.
    int state = 1; // 1 running, 0 done, < 0 failed
    nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, handler, arg);
    nl_cb_set(cb.get(), NL_CB_FINISH, NL_CB_CUSTOM, on_finish, &state);
    nl_cb_set(cb.get(), NL_CB_ACK, NL_CB_CUSTOM, on_finish, &state);
    nl_cb_err(cb.get(), NL_CB_CUSTOM, on_error, &state);
    if (nl_send_auto(link.sock.get(), msg.get()) < 0) return false;
    // One nl_recvmsgs() call may handle only part of the dump, so it is repeated until a callback
    // changes the state. Records the handler stored before a failure stay in arg; the caller has
    // to discard them.
    while (state > 0)
        if (nl_recvmsgs(link.sock.get(), cb.get()) < 0) return false;
    return state == 0;
}

// Finds or creates the band, so that a band spread over several messages stays one entry. The
// reference holds only until another band is added to this radio.
wiphy_band &band_of(wiphy_info &w, int id) {
    for (wiphy_band &b : w.bands)
        if (b.id == id) return b;
    w.bands.push_back({});
    w.bands.back().id = id;
    return w.bands.back();
}

// Appends to what earlier messages delivered, since a split dump may send a band's channels in
// pieces.
void parse_freqs(wiphy_band &band, nlattr *freqs) {
    nlattr *f;
    int rem;
    nla_for_each_nested(f, freqs, rem) {
        nlattr *tf[NL80211_FREQUENCY_ATTR_MAX + 1];
        nla_parse(tf, NL80211_FREQUENCY_ATTR_MAX, static_cast<nlattr *>(nla_data(f)), nla_len(f),
                  nullptr);
        if (!tf[NL80211_FREQUENCY_ATTR_FREQ]) continue;
        wiphy_freq freq;
        freq.mhz = static_cast<int>(nla_get_u32(tf[NL80211_FREQUENCY_ATTR_FREQ]));
        // These attributes are flags without a value: being present means true.
        freq.disabled = tf[NL80211_FREQUENCY_ATTR_DISABLED] != nullptr;
        freq.no_ht40_minus = tf[NL80211_FREQUENCY_ATTR_NO_HT40_MINUS] != nullptr;
        freq.no_ht40_plus = tf[NL80211_FREQUENCY_ATTR_NO_HT40_PLUS] != nullptr;
        freq.no_80 = tf[NL80211_FREQUENCY_ATTR_NO_80MHZ] != nullptr;
        freq.no_160 = tf[NL80211_FREQUENCY_ATTR_NO_160MHZ] != nullptr;
        band.freqs.push_back(freq);
    }
}

void parse_bands(wiphy_info &w, nlattr *bands) {
    nlattr *nb;
    int rem;
    nla_for_each_nested(nb, bands, rem) {
        // The attribute type of a nested band is its band id, not a kind of data.
        wiphy_band &band = band_of(w, nla_type(nb));
        nlattr *tb[NL80211_BAND_ATTR_MAX + 1];
        nla_parse(tb, NL80211_BAND_ATTR_MAX, static_cast<nlattr *>(nla_data(nb)), nla_len(nb),
                  nullptr);
        // Capabilities are touched only when present, so a later message that carries just
        // channels does not erase them.
        if (tb[NL80211_BAND_ATTR_HT_CAPA]) {
            band.ht = true;
            band.ht_capa = nla_get_u16(tb[NL80211_BAND_ATTR_HT_CAPA]);
        }
        if (tb[NL80211_BAND_ATTR_VHT_CAPA]) {
            band.vht = true;
            band.vht_capa = nla_get_u32(tb[NL80211_BAND_ATTR_VHT_CAPA]);
        }
        if (tb[NL80211_BAND_ATTR_FREQS]) parse_freqs(band, tb[NL80211_BAND_ATTR_FREQS]);
    }
}

// The features form a byte array, lowest bit first: bit 21 is in byte 2 under mask 0x20. An older
// kernel may send a shorter array; bits beyond its end count as not supported.
bool ext_feature(nlattr *attr, unsigned bit) {
    if (!attr || bit / 8 >= static_cast<unsigned>(nla_len(attr))) return false;
    const auto *bytes = static_cast<const unsigned char *>(nla_data(attr));
    return (bytes[bit / 8] & (1u << (bit % 8))) != 0;
}

// A split dump sends one wiphy in several messages: each adds what it holds.
int on_wiphy(nl_msg *msg, void *arg) {
    auto &radios = *static_cast<std::vector<wiphy_info> *>(arg);
    auto *gnlh = static_cast<genlmsghdr *>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr *tb[NL80211_ATTR_MAX + 1];
    nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0), nullptr);
    if (!tb[NL80211_ATTR_WIPHY]) return NL_SKIP;
    int index = static_cast<int>(nla_get_u32(tb[NL80211_ATTR_WIPHY]));
    wiphy_info *w = nullptr;
    // Messages are matched by wiphy index, not by name, because the index is the one attribute
    // required above.
    for (wiphy_info &r : radios)
        if (r.index == index) w = &r;
    if (!w) {
        radios.push_back({});
        // The pointer is taken after push_back(), which may move the entries. It is used only
        // within this message.
        w = &radios.back();
        w->index = index;
    }
    if (tb[NL80211_ATTR_WIPHY_NAME]) w->name = nla_get_string(tb[NL80211_ATTR_WIPHY_NAME]);
    if (tb[NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX])
        w->avail_tx = nla_get_u32(tb[NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX]);
    if (tb[NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX])
        w->avail_rx = nla_get_u32(tb[NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX]);
    // A message without an attribute leaves the earlier value alone, here and in the other fields.
    if (tb[NL80211_ATTR_FEATURE_FLAGS]) {
        uint32_t flags = nla_get_u32(tb[NL80211_ATTR_FEATURE_FLAGS]);
        w->static_smps = (flags & NL80211_FEATURE_STATIC_SMPS) != 0;
        w->dynamic_smps = (flags & NL80211_FEATURE_DYNAMIC_SMPS) != 0;
    }
    // Only ever set, not cleared, since the attribute may be in just one of the radio's messages.
    if (tb[NL80211_ATTR_SUPPORT_AP_UAPSD]) w->uapsd = true;
    if (ext_feature(tb[NL80211_ATTR_EXT_FEATURES], NL80211_EXT_FEATURE_AIRTIME_FAIRNESS))
        w->airtime_fairness = true;
    if (tb[NL80211_ATTR_INTERFACE_COMBINATIONS]) {
        nlattr *comb;
        int rem;
        nla_for_each_nested(comb, tb[NL80211_ATTR_INTERFACE_COMBINATIONS], rem) {
            nlattr *tc[NUM_NL80211_IFACE_COMB];
            nla_parse_nested(tc, MAX_NL80211_IFACE_COMB, comb, nullptr);
            // A nonzero value here means the hardware restricts how beacon intervals of several
            // interfaces may differ. One such combination marks the whole radio.
            if (tc[NL80211_IFACE_COMB_BI_MIN_GCD] && nla_get_u32(tc[NL80211_IFACE_COMB_BI_MIN_GCD]))
                w->beacon_limit = true;
        }
    }
    if (tb[NL80211_ATTR_WIPHY_BANDS]) parse_bands(*w, tb[NL80211_ATTR_WIPHY_BANDS]);
    return NL_SKIP;
}

// Each value at least as long as its type, so no read runs past it.
const nla_policy *survey_policy() {
    // Static because libnl gets a pointer to it. Each call writes the same values again.
    static nla_policy policy[NL80211_SURVEY_INFO_MAX + 1] = {};
    policy[NL80211_SURVEY_INFO_FREQUENCY].type = NLA_U32;
    policy[NL80211_SURVEY_INFO_NOISE].type = NLA_U8;
    policy[NL80211_SURVEY_INFO_TIME].type = NLA_U64;
    policy[NL80211_SURVEY_INFO_TIME_BUSY].type = NLA_U64;
    return policy;
}

// Each message describes one channel. A record without a frequency could not be assigned to a
// channel and is dropped.
int on_survey(nl_msg *msg, void *arg) {
    auto &out = *static_cast<std::vector<wiphy_survey> *>(arg);
    auto *gnlh = static_cast<genlmsghdr *>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr *tb[NL80211_ATTR_MAX + 1];
    nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0), nullptr);
    if (!tb[NL80211_ATTR_SURVEY_INFO]) return NL_SKIP;
    nlattr *si[NL80211_SURVEY_INFO_MAX + 1];
    if (nla_parse_nested(si, NL80211_SURVEY_INFO_MAX, tb[NL80211_ATTR_SURVEY_INFO],
                         survey_policy()) < 0 ||
        !si[NL80211_SURVEY_INFO_FREQUENCY])
        return NL_SKIP;
    wiphy_survey s;
    s.mhz = static_cast<int>(nla_get_u32(si[NL80211_SURVEY_INFO_FREQUENCY]));
    if (si[NL80211_SURVEY_INFO_NOISE]) {
        // The noise is a signed dBm value sent in an unsigned byte: 161 becomes 161 - 256 = -95.
        s.noise = static_cast<int8_t>(nla_get_u8(si[NL80211_SURVEY_INFO_NOISE]));
        s.has_noise = true;
    }
    if (si[NL80211_SURVEY_INFO_TIME]) s.active = nla_get_u64(si[NL80211_SURVEY_INFO_TIME]);
    if (si[NL80211_SURVEY_INFO_TIME_BUSY]) s.busy = nla_get_u64(si[NL80211_SURVEY_INFO_TIME_BUSY]);
    // Busy time means something only relative to active time (40 of 100 ms is 40 %), so both must
    // be present.
    s.has_times = si[NL80211_SURVEY_INFO_TIME] && si[NL80211_SURVEY_INFO_TIME_BUSY];
    out.push_back(s);
    return NL_SKIP;
}

// The driver's name and the permanent MAC, which sysfs shows per wiphy.
void add_sysfs_facts(wiphy_info &w) {
    const std::string dir = "/sys/class/ieee80211/" + w.name;
    std::string target(256, '\0');
    // readlink() adds no terminator and returns the length, to which the string is then cut.
    ssize_t n = readlink((dir + "/device/driver").c_str(), target.data(), target.size() - 1);
    if (n > 0) {
        target.resize(static_cast<size_t>(n));
        // The last path component is the driver: "../bus/pci/drivers/ath9k" gives "ath9k". Without
        // a slash, npos + 1 wraps to 0 and the whole text is taken.
        w.driver = target.substr(target.rfind('/') + 1);
    }
    // The file's text ends in a newline, which is removed before the address is parsed.
    std::string mac = read_file(dir + "/macaddress");
    chomp(mac);
    w.has_mac = ether_atoe(mac, w.mac);
}

} // namespace

// Feeds one message through the same parser as the dump, without a socket. Name fallback and sysfs
// facts are not applied here; nl80211_wiphys() adds them after the dump.
void nl80211_add_wiphy_reply(nl_msg *msg, std::vector<wiphy_info> &radios) {
    on_wiphy(msg, &radios);
}

void nl80211_add_survey_reply(nl_msg *msg, std::vector<wiphy_survey> &survey) {
    on_survey(msg, &survey);
}

std::vector<wiphy_info> nl80211_wiphys() {
    std::vector<wiphy_info> radios;
    std::optional<nl80211_link> link = open_nl80211();
    // A failed dump returns nothing rather than a partial list, which would shift or hide radio
    // numbers. The empty result also makes wiphy_radios() turn to sysfs.
    if (!link || !dump(*link, NL80211_CMD_GET_WIPHY, 0, on_wiphy, &radios)) return {};
    for (wiphy_info &w : radios) {
        // The name must be settled first, because add_sysfs_facts() builds its path from it.
        if (w.name.empty()) w.name = "phy" + std::to_string(w.index);
        add_sysfs_facts(w);
    }
    return radios;
}

// Fills in index, name, driver and MAC only; bands stay empty, so the band queries answer no for
// these radios.
std::vector<wiphy_info> sysfs_wiphys() {
    std::vector<wiphy_info> radios;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir("/sys/class/ieee80211"), closedir);
    if (!dir) return radios;
    while (struct dirent *e = readdir(dir.get())) {
        const std::string name = e->d_name;
        // Skips "." and ".." as well as wiphys renamed to something other than phy<number>, whose
        // index the name does not tell.
        std::optional<uint64_t> index =
            name.rfind("phy", 0) == 0 ? parse_unsigned(name.substr(3), 1000000) : std::nullopt;
        if (!index) continue;
        wiphy_info w;
        w.index = static_cast<int>(*index);
        w.name = name;
        add_sysfs_facts(w);
        radios.push_back(w);
    }
    // readdir() returns entries in no set order, while the position becomes the radio number.
    // Comparing indexes puts phy2 before phy10, which comparing names would not.
    std::sort(radios.begin(), radios.end(),
              [](const wiphy_info &a, const wiphy_info &b) { return a.index < b.index; });
    return radios;
}

// Shared by the survey here and the scan dump. False covers an unknown interface, no nl80211 and a
// failed dump; arg may then hold partial results.
bool nl80211_dump_of(const std::string &ifname, uint8_t cmd, int (*handler)(nl_msg *, void *),
                     void *arg) {
    unsigned ifindex = if_nametoindex(ifname.c_str());
    if (ifindex == 0) return false;
    std::optional<nl80211_link> link = open_nl80211();
    return link && dump(*link, cmd, static_cast<int>(ifindex), handler, arg);
}

std::vector<wiphy_survey> nl80211_survey(const std::string &ifname) {
    std::vector<wiphy_survey> out;
    // Drops what on_survey() collected before a failure.
    if (!nl80211_dump_of(ifname, NL80211_CMD_GET_SURVEY, on_survey, &out)) return {};
    return out;
}

// These radios have no wiphy, so they carry only a name, the legacy mark and a MAC. Names without
// a number after the four letters of "wifi" are skipped.
std::vector<wiphy_info> legacy_wiphys() {
    std::vector<wiphy_info> radios;
    for (const std::string &name : split_words(getIfList("wifi"))) {
        std::optional<uint64_t> number = parse_unsigned(name.substr(4), 99);
        if (!number) continue;
        wiphy_info w;
        w.legacy = true;
        w.name = name;
        std::string mac;
        // The address is parsed only if it could be read; otherwise has_mac stays false.
        w.has_mac = get_hwaddr(name, mac) && ether_atoe(mac, w.mac);
        radios.push_back(w);
    }
    std::sort(radios.begin(), radios.end(), [](const wiphy_info &a, const wiphy_info &b) {
        // Shorter names first, then by text, which gives numeric order: wifi2 (5 characters) comes
        // before wifi10 (6).
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return radios;
}
