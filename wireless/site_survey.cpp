// The site_survey command: scans on one interface and leaves the networks
// found in /tmp/site_survey (256 records, written whole under a temporary
// name and renamed), printing each to standard error. A radio that cannot be
// asked still leaves the file, with no network in it, and fails.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlscan.h"
#include "platform/wlutils.h"
#include "wireless/site_survey.h"
#include "wireless/wireless.h"

namespace {

constexpr int legacy_scan_results = 0x89f9; // the legacy driver's private call
constexpr size_t legacy_buffer = 24576;
constexpr int scan_timeout = 60; // seconds; a scan takes a few

int finish(const std::vector<survey_record> &records, bool legacy, bool scanned) {
    if (write_file_atomic(survey_path, survey_bytes(records), 0644) != 0) {
        fprintf(stderr, "cannot write %s\n", survey_path);
        return -1;
    }
    fputs(survey_printout(records, legacy).c_str(), stderr);
    return scanned ? 0 : -1;
}

int mac80211_survey(const std::string &ifname) {
    remove_file(survey_path);
    _evalpid({"iw", "dev", ifname, "scan"}, ">/dev/null", scan_timeout, nullptr);
    std::optional<scan_results> scan = nl80211_scan_results(ifname);
    if (!scan) {
        fprintf(stderr, "cannot read the scan results of %s\n", ifname.c_str());
        return finish(std::vector<survey_record>(survey_count, empty_survey_record(true)), false,
                      false);
    }
    return finish(survey_from_scan(*scan, ifname), false, true);
}

int legacy_survey(const std::string &ifname) {
    _evalpid({"iwlist", ifname, "scan"}, ">/dev/null", scan_timeout, nullptr);
    std::string buf;
    if (!do80211priv(ifname, legacy_scan_results, buf, legacy_buffer)) {
        fputs("unable to get scan results\n", stderr);
        return finish(std::vector<survey_record>(survey_count, empty_survey_record(false)), true,
                      false);
    }
    return finish(survey_from_legacy(buf, ifname), true, true);
}

} // namespace

int site_survey_main(int argc, char **argv) {
    const std::string ifname =
        argc > 1 && argv[1] ? std::string(argv[1]) : nvram_safe_get("wifi_display");
    if (!valid_ifname(ifname)) {
        fputs("site_survey: no interface to scan on (argument or wifi_display)\n", stderr);
        return finish(std::vector<survey_record>(survey_count, empty_survey_record(false)), true,
                      false);
    }
    return is_mac80211(ifname) ? mac80211_survey(ifname) : legacy_survey(ifname);
}
