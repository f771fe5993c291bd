/*
 * Feeds generated daemon files to the real hostapd and wpa_supplicant and turns their output into
 * a verdict string, where empty means the file was parsed. Lines whose keys belong to the device's
 * own daemons are commented out in a copy first, and the copy is what the daemon reads. The other
 * helpers read the sandbox's log and trace, so a test can wait for a message or check which radio
 * commands ran.
 */
#include "wireless/wl_support.h"

#include <algorithm>
#include <unistd.h>

namespace wl_test {

namespace {

// Lines only the device's patched daemons know.
const std::vector<std::string> hostapd_device_keys = {"dynamic_ht40",
                                                      "noscan",
                                                      "no_country_ie",
                                                      "vht_oper_centr_freq_seg0_idx_freq",
                                                      "vht_oper_centr_freq_seg1_idx_freq",
                                                      "frequency",
                                                      "apup",
                                                      "ssid_protection",
                                                      "signal_connect",
                                                      "signal_stay",
                                                      "signal_poll_time",
                                                      "signal_strikes"};
const std::vector<std::string> supplicant_device_keys = {"smps", "htmode", "noscan"};

// Gives the text before the first "=", after leading tabs. A blank line or one without "=" gives
// an empty key, and a commented line keeps its "#" in the key, so it matches no plain key.
std::string key_of_line(const std::string &line) {
    std::string l = line;
    l.erase(0, l.find_first_not_of('\t'));
    size_t eq = l.find('=');
    return eq == std::string::npos ? "" : l.substr(0, eq);
}

// Complaints are looked for before the good line, because a daemon may print both. Output with
// neither, for instance after a timeout, also counts as a failure and is returned with "no
// verdict: " in front.
std::string verdict(const std::vector<std::string> &argv, const std::string &good,
                    const std::vector<std::string> &bad) {
    run_result r = run_capture(argv);
    const std::string out = r.out + r.err;
    for (const std::string &b : bad)
        if (out.find(b) != std::string::npos) return out;
    if (out.find(good) == std::string::npos) return "no verdict: " + out;
    return "";
}

} // namespace

size_t log_count(const std::string &text) {
    const std::string log = sandbox_log();
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// Take `before` from log_count ahead of the action under test; a count taken afterwards may
// already include the awaited message. 300 rounds of 10 ms make the 3 seconds, plus the time spent
// reading the log.
bool wait_log_more(const std::string &text, size_t before) {
    for (int i = 0; i < 300; ++i) {
        if (log_count(text) > before) return true;
        usleep(10000);
    }
    return false;
}

std::vector<std::string> radio_calls() {
    std::vector<std::string> out;
    for (const std::string &line : sandbox_trace())
        for (const char *p : {"iw ", "iwconfig ", "ifconfig ", "hostapd "})
            if (line.rfind(p, 0) == 0) out.push_back(line);
    return out;
}

std::string without_keys(const std::string &text, const std::vector<std::string> &keys) {
    std::string out;
    for (const std::string &line : lines_of(text)) {
        const std::string key = key_of_line(line);
        bool device = std::find(keys.begin(), keys.end(), key) != keys.end();
        out += (device ? "#" : "") + line + "\n";
    }
    return out;
}

std::vector<std::string> keys_of(const std::string &text) {
    std::vector<std::string> out;
    for (const std::string &line : lines_of(text)) {
        const std::string key = key_of_line(line);
        // The key test comes first and also guarantees that line[0] exists.
        if (!key.empty() && line[0] != '#') out.push_back(key);
    }
    return out;
}

std::string hostapd_verdict(const std::string &path, const std::vector<std::string> &also) {
    std::vector<std::string> keys = hostapd_device_keys;
    keys.insert(keys.end(), also.begin(), also.end());
    write_text("/tmp/check_hostapd.conf", without_keys(read_text(path), keys));
    return verdict({"timeout", "10", "/usr/sbin/hostapd", "-dd", "/tmp/check_hostapd.conf"},
                   "nl80211: 'nl80211' generic netlink not found",
                   {"errors found in configuration file", "Could not open configuration file"});
}

std::string supplicant_verdict(const std::string &path) {
    write_text("/tmp/check_supplicant.conf", without_keys(read_text(path), supplicant_device_keys));
    return verdict({"timeout", "10", "/usr/sbin/wpa_supplicant", "-dd", "-Dnl80211", "-iwlan0",
                    "-c", "/tmp/check_supplicant.conf"},
                   "Failed to initialize driver 'nl80211'",
                   {"Failed to read or parse configuration"});
}

} // namespace wl_test
