// Radios described by a table instead of the kernel, for machines without
// radios (tests). One radio per line, in wiphy order, as blank-separated
// key=value words:
//   radio phy=2 driver=ath9k mac=02:00:00:00:10:00 bands=2g,5g ht=0x19ef
//         vht=0x338001b2 vht2g=0 antennas=7,7 disabled=5600,5620
//         features=uapsd,static_smps,dynamic_smps,airtime,beacon_limit
//   survey radio=0 freq=2412 active=100 busy=40 noise=-95
// "bands" takes the usual channels of each band (2g: 2412-2472, 5g: 36-64,
// 100-144, 149-165, 6g: 1-93); "ht" and "vht" give every band of the radio
// those capabilities (VHT not on 2.4 GHz unless vht2g=1). Lines starting with
// '#' and unknown words are ignored. A listed radio's interfaces are the
// network interfaces named wlan<n> and wlan<n>.<x>. "legacy=1" makes radio n
// one of the older driver (device wifi<n>, no nl80211).
#include <cstdlib>

#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/wiphy.h"

namespace {

unsigned long number(const std::string &text) {
    return std::strtoul(text.c_str(), nullptr, 0);
}

void add_band(wiphy_info &w, int id) {
    wiphy_band band;
    band.id = id;
    auto add = [&band](int from, int to) {
        for (int mhz = from; mhz <= to; mhz += 20)
            band.freqs.push_back({mhz});
    };
    if (id == 0) {
        for (int mhz = 2412; mhz <= 2472; mhz += 5)
            band.freqs.push_back({mhz});
    } else if (id == 1) {
        add(5180, 5320);
        add(5500, 5720);
        add(5745, 5825);
    } else {
        add(5955, 6415);
    }
    w.bands.push_back(band);
}

std::vector<std::pair<std::string, std::string>> words_of(const std::string &line) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string &word : split_words(line)) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) out.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
    return out;
}

wiphy_info radio_from(const std::string &line, int position) {
    wiphy_info w;
    w.index = position;
    bool ht = false, vht = false, vht2g = false;
    uint16_t ht_capa = 0;
    uint32_t vht_capa = 0;
    std::vector<int> disabled;
    for (const auto &[key, value] : words_of(line)) {
        if (key == "phy") w.index = static_cast<int>(number(value));
        if (key == "driver") w.driver = value;
        if (key == "mac") w.has_mac = ether_atoe(value, w.mac);
        if (key == "ht") ht = true, ht_capa = static_cast<uint16_t>(number(value));
        if (key == "vht") vht = true, vht_capa = static_cast<uint32_t>(number(value));
        if (key == "vht2g") vht2g = value == "1";
        if (key == "legacy") w.legacy = value == "1";
        if (key == "antennas") {
            w.avail_tx = static_cast<uint32_t>(number(getentrybyidx_d(value, 0, ",")));
            w.avail_rx = static_cast<uint32_t>(number(getentrybyidx_d(value, 1, ",")));
        }
        if (key == "bands")
            for (const std::string &b : split_words(value, ','))
                add_band(w, b == "2g" ? 0 : b == "5g" ? 1 : 3);
        if (key == "disabled")
            for (const std::string &f : split_words(value, ','))
                disabled.push_back(static_cast<int>(number(f)));
        if (key == "features")
            for (const std::string &f : split_words(value, ',')) {
                w.uapsd |= f == "uapsd";
                w.static_smps |= f == "static_smps";
                w.dynamic_smps |= f == "dynamic_smps";
                w.airtime_fairness |= f == "airtime";
                w.beacon_limit |= f == "beacon_limit";
            }
    }
    w.name = w.legacy ? "wifi" + std::to_string(position) : "phy" + std::to_string(w.index);
    if (w.legacy) w.index = -1;
    for (wiphy_band &band : w.bands) {
        band.ht = ht;
        band.ht_capa = ht_capa;
        band.vht = vht && (band.id != 0 || vht2g);
        band.vht_capa = band.vht ? vht_capa : 0;
        for (wiphy_freq &f : band.freqs)
            for (int d : disabled)
                if (f.mhz == d) f.disabled = true;
    }
    return w;
}

std::vector<std::string> lines_starting(const std::string &path, const std::string &word) {
    std::vector<std::string> out;
    for (const std::string &line : split_words(read_file(path), '\n'))
        if (line.rfind(word + " ", 0) == 0) out.push_back(line);
    return out;
}

} // namespace

std::vector<wiphy_info> table_wiphys(const std::string &path) {
    std::vector<wiphy_info> radios;
    for (const std::string &line : lines_starting(path, "radio"))
        radios.push_back(radio_from(line, static_cast<int>(radios.size())));
    return radios;
}

std::vector<wiphy_survey> table_survey(const std::string &path, int radio) {
    std::vector<wiphy_survey> out;
    for (const std::string &line : lines_starting(path, "survey")) {
        wiphy_survey s;
        int of = -1;
        for (const auto &[key, value] : words_of(line)) {
            if (key == "radio") of = static_cast<int>(number(value));
            if (key == "freq") s.mhz = static_cast<int>(number(value));
            if (key == "active") s.active = number(value);
            if (key == "busy") s.busy = number(value);
            if (key == "noise") s.noise = static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
        }
        if (of == radio) out.push_back(s);
    }
    return out;
}
