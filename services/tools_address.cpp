// Address tools for the firmware's scripts: results on standard output (those
// without a line end are for command substitution), usage and errors on
// standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/inet.h"
#include "platform/nfmark.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/tools.h"

namespace {

constexpr char ipfmt_usage[] = "ipfmt <print option> <addr> <netmask>\n"
                               "ipfmt <print option> <addr/cidr>\n"
                               "\n"
                               "print options:\n"
                               "        b  : broadcast\n"
                               "        n  : network\n"
                               "        c  : cidr\n"
                               "        N  : netmask\n"
                               "\n";

constexpr char nfmark_usage[] = "usage: get_nfmark <service> <mark>\n\n"
                                "\tservices: FORWARD\n"
                                "\t\t  HOTSPOT\n"
                                "\t\t  QOS\n\n"
                                "\teg: get_nfmark QOS 10\n";

} // namespace

int ipfmt_main(int argc, char **argv) {
    if (argc < 3) {
        puts(ipfmt_usage);
        return 0;
    }
    // Just the first character counts, so "broadcast" works like "b". An empty argument yields the
    // terminating NUL, which ends in the default case.
    const char option = argv[1][0];
    uint32_t addr = 0, mask = 0;
    // With one argument after the option, address and mask come together as address/prefix. With
    // two or more they are parsed separately, and arguments past the netmask are ignored.
    if (argc == 3) {
        if (inet_cidr_to_addr(argv[2], addr, mask) != 0) {
            fputs("invalid cidr string\n", stderr);
            return 1;
        }
    } else {
        const auto a = parse_ipv4(argv[2]);
        if (!a) {
            fputs("invalid address\n", stderr);
            return 1;
        }
        if (!valid_netmask(argv[3])) {
            fputs("invalid netmask\n", stderr);
            return 1;
        }
        addr = *a;
        // This parse is dereferenced without a test of its own, so it relies on valid_netmask
        // having accepted the same text above. Keep that check first.
        mask = *parse_ipv4(argv[3]);
    }
    switch (option) {
    case 'b':
        puts(ipv4_text(inet_bcastaddr_of(addr, mask)).c_str());
        return 0;
    case 'n':
        puts(ipv4_text(inet_netaddr_of(addr, mask)).c_str());
        return 0;
    case 'N':
        puts(ipv4_text(mask).c_str());
        return 0;
    case 'c':
        puts(inet_addr_to_cidr(addr, mask).c_str());
        return 0;
    default:
        fprintf(stderr, "invalid option\n%s", ipfmt_usage);
        return 0;
    }
}

int get_wanface_main(int, char **) {
    fputs(safe_get_wan_face().c_str(), stdout);
    return 0;
}

int get_wanip_main(int, char **) {
    fputs(get_wan_ipaddr().c_str(), stdout);
    return 0;
}

int getmask_main(int argc, char **argv) {
    if (argc != 2) return tool_usage(argv[0], "<netmask>");
    // A mask whose ones have gaps has no prefix length.
    if (!valid_netmask(argv[1])) {
        fputs("invalid netmask\n", stderr);
        return 1;
    }
    printf("%d", getmask(argv[1]));
    return 0;
}

int getipmask_main(int argc, char **argv) {
    if (argc != 2) return tool_usage(argv[0], "<ifname>");
    fputs(get_ipfrominterface(argv[1]).c_str(), stdout);
    return 0;
}

int get_nfmark_main(int argc, char **argv) {
    if (argc < 3) {
        fputs(nfmark_usage, stderr);
        return 1;
    }
    // The limit keeps the mark within 32 bits.
    const auto mark = parse_unsigned(argv[2], 0xffffffff);
    // A mark that does not parse becomes an empty text, the same result the lookup gives when it
    // has no mark, so one error message and status serve both cases.
    const std::string text = mark ? get_NFServiceMark(argv[1], *mark) : "";
    if (text.empty()) {
        fprintf(stderr, "get_nfmark: no mark %s for service %s\n", argv[2], argv[1]);
        return 1;
    }
    printf("%s\n", text.c_str());
    return 0;
}
