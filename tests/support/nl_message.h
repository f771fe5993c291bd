// nl80211 replies in the shape the kernel sends them, built with libnl for
// the tests of a machine that has no radio.
#pragma once

#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <cstdint>
#include <memory>

struct nl_message_free {
    void operator()(nl_msg *m) const { nlmsg_free(m); }
};
using nl_message = std::unique_ptr<nl_msg, nl_message_free>;

// An empty part of a multipart reply of command `cmd`; the caller adds the
// attributes.
inline nl_message nl80211_reply(uint8_t cmd) {
    nl_message m(nlmsg_alloc());
    genlmsg_put(m.get(), 0, 0, 28, 0, NLM_F_MULTI, cmd, 0);
    return m;
}
