// Scan results over nl80211 (the survey and the scan dump of an interface)
// and the legacy driver's private call for its scan-result buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <linux/nl80211.h>
#include <linux/wireless.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/unique_fd.h"
#include "platform/wiphy.h"
#include "platform/wlscan.h"

namespace {

// Each value at least as long as its type, so no read runs past it.
const nla_policy *bss_policy() {
    static nla_policy policy[NL80211_BSS_MAX + 1] = {};
    // No type, only a minimum length, so that copying the six address bytes stays within the
    // attribute.
    policy[NL80211_BSS_BSSID].minlen = 6;
    policy[NL80211_BSS_FREQUENCY].type = NLA_U32;
    policy[NL80211_BSS_BEACON_INTERVAL].type = NLA_U16;
    policy[NL80211_BSS_CAPABILITY].type = NLA_U16;
    policy[NL80211_BSS_SIGNAL_MBM].type = NLA_U32;
    return policy;
}

// The length is passed along because information elements are binary and may contain zero bytes.
std::string bytes_of(const nlattr *attr) {
    return std::string(static_cast<const char *>(nla_data(attr)),
                       static_cast<size_t>(nla_len(attr)));
}

// Adapts the public parser to libnl's callback form. NL_SKIP goes on to the next message, so one
// unusable entry does not end the dump.
int on_scan(nl_msg *msg, void *arg) {
    nl80211_add_scan_reply(msg, *static_cast<std::vector<scan_bss> *>(arg));
    return NL_SKIP;
}

int on_survey(nl_msg *msg, void *arg) {
    nl80211_add_scan_survey_reply(msg, *static_cast<std::vector<scan_channel> *>(arg));
    return NL_SKIP;
}

} // namespace

// Reuses the survey parser with a local list, which receives one record or none from a message.
// Noise and times are copied only if reported; otherwise the defaults of scan_channel remain.
void nl80211_add_scan_survey_reply(nl_msg *msg, std::vector<scan_channel> &out) {
    std::vector<wiphy_survey> survey;
    nl80211_add_survey_reply(msg, survey);
    for (const wiphy_survey &s : survey) {
        scan_channel c;
        c.freq = s.mhz;
        if (s.has_noise) c.noise = s.noise;
        if (s.has_times) c.active = s.active, c.busy = s.busy;
        out.push_back(c);
    }
}

// Adds at most one BSS per message. An entry without a BSSID is dropped, while other missing
// attributes leave the defaults.
void nl80211_add_scan_reply(nl_msg *msg, std::vector<scan_bss> &out) {
    auto *gnlh = static_cast<genlmsghdr *>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr *tb[NL80211_ATTR_MAX + 1];
    nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0), nullptr);
    if (!tb[NL80211_ATTR_BSS]) {
        fputs("bss info missing!\n", stderr);
        return;
    }
    nlattr *bss[NL80211_BSS_MAX + 1];
    if (nla_parse_nested(bss, NL80211_BSS_MAX, tb[NL80211_ATTR_BSS], bss_policy()) < 0) {
        fputs("failed to parse nested attributes!\n", stderr);
        return;
    }
    if (!bss[NL80211_BSS_BSSID]) return;
    scan_bss b;
    std::memcpy(b.bssid, nla_data(bss[NL80211_BSS_BSSID]), sizeof b.bssid);
    if (bss[NL80211_BSS_FREQUENCY]) b.freq = nla_get_u32(bss[NL80211_BSS_FREQUENCY]);
    if (bss[NL80211_BSS_BEACON_INTERVAL])
        b.beacon_interval = nla_get_u16(bss[NL80211_BSS_BEACON_INTERVAL]);
    if (bss[NL80211_BSS_CAPABILITY]) b.capability = nla_get_u16(bss[NL80211_BSS_CAPABILITY]);
    // The signal is in hundredths of a dBm, sent as unsigned: 4294960296 becomes -7000, that is
    // -70 dBm.
    if (bss[NL80211_BSS_SIGNAL_MBM])
        b.signal_mbm = static_cast<int32_t>(nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM]));
    // Elements from the beacon serve only as a fallback when the general set is missing.
    if (bss[NL80211_BSS_INFORMATION_ELEMENTS])
        b.ies = bytes_of(bss[NL80211_BSS_INFORMATION_ELEMENTS]);
    else if (bss[NL80211_BSS_BEACON_IES])
        b.ies = bytes_of(bss[NL80211_BSS_BEACON_IES]);
    out.push_back(std::move(b));
}

std::optional<scan_results> nl80211_scan_results(const std::string &ifname) {
    scan_results r;
    // Not every driver keeps a survey: the scan stands without it.
    if (!nl80211_dump_of(ifname, NL80211_CMD_GET_SURVEY, on_survey, &r.survey)) r.survey.clear();
    // Reads the results the kernel already holds and starts no scan. nullopt means the dump
    // failed; an empty list means it worked but found no network.
    if (!nl80211_dump_of(ifname, NL80211_CMD_GET_SCAN, on_scan, &r.bss)) return std::nullopt;
    return r;
}

bool do80211priv(const std::string &ifname, int op, std::string &out, size_t size) {
    // The length field has 16 bits, so a size of 65536 would wrap to 0. The name must leave room
    // for the terminator that the zeroed iwr supplies.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ || size > 65535) return false;
    // The socket carries no traffic; ioctl() just needs a descriptor to reach the interface.
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    std::string buf(size, '\0');
    iwreq iwr{};
    std::memcpy(iwr.ifr_name, ifname.data(), ifname.size());
    iwr.u.data.pointer = buf.data();
    iwr.u.data.length = static_cast<uint16_t>(size);
    if (ioctl(fd.get(), static_cast<unsigned long>(op), &iwr) < 0) return false;
    // The call may write back the length it used; the smaller value is taken so that the buffer
    // only shrinks. The caller's string is replaced only after success.
    buf.resize(std::min<size_t>(iwr.u.data.length, size));
    out = std::move(buf);
    return true;
}
