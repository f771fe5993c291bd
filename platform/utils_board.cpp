// Board type, flash partitions, memory size and processors, the switch ports,
// dotted-address octets and the wireless passphrase set-up.
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <sys/sysinfo.h>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/wlutils.h"

namespace {

constexpr char board_file[] = "/etc/qz_board";

// The network-processor boards the kernel names in /proc/cpuinfo.
struct known_board {
    const char *hardware; // part of the "Hardware" line
    int type;
    const char *name; // for "QZ_BOARD"
};
// The first entry whose text occurs anywhere in the "Hardware" value wins, so a longer name must
// stand before a shorter one it contains. With "Pronghorn" ahead of "Pronghorn Metro", a Metro
// board would come out as 11003 instead of 11002.
constexpr known_board known_boards[] = {
    {"Avila", 11000, "Gateworks Avila"},
    {"Cambria", 11001, "Gateworks Cambria"},
    {"Pronghorn Metro", 11002, "ADI Engineering Pronghorn Metro"},
    {"Pronghorn", 11003, "ADI Engineering Pronghorn"},
    {"WP18", 11004, "Compex WP18"},
    {"IXDP425", 11005, "Intel IXDP425"},
    {"IXP4", 11006, "Intel IXP4xx"},
};

// The zeros and the empty name stay in place when neither the board file nor the table supplies a
// value, so type 0 means an unrecognised board.
struct board_facts {
    int type = 0;
    int hwtype = 0;
    int nowboot = 0;
    std::string name;
};

// The result is a view into the caller's text and must not outlive it. A newline is not stripped;
// callers cut the lines first.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// atoi needs a terminated string and a view has none, hence the copy. Text without leading digits
// gives 0.
int to_int(std::string_view s) {
    return std::atoi(std::string(s).c_str());
}

// The value of the "Hardware" line of /proc/cpuinfo, or "".
std::string cpu_hardware() {
    std::string info = read_file("/proc/cpuinfo");
    size_t pos = 0;
    while (pos < info.size()) {
        size_t end = info.find('\n', pos);
        if (end == std::string::npos) end = info.size();
        std::string_view line(info.data() + pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && trim(line.substr(0, colon)) == "Hardware")
            return std::string(trim(line.substr(colon + 1)));
        // Steps over the newline. For a last line without one, end is the size, so pos lands past
        // it and the loop ends.
        pos = end + 1;
    }
    return "";
}

// The board file takes precedence over the processor's name. Nothing is cached: every call reads
// the files again.
board_facts read_board() {
    board_facts facts;
    if (f_exists(board_file)) {
        std::string text = read_file(board_file);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string_view line = trim(std::string_view(text.data() + pos, end - pos));
            // Advanced before the checks below, so that a skipped line cannot stall the loop.
            pos = end + 1;
            size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            std::string_view key = trim(line.substr(0, eq));
            std::string_view value = trim(line.substr(eq + 1));
            // Unknown keys are ignored, and a repeated key overwrites the earlier value.
            if (key == "type")
                facts.type = to_int(value);
            else if (key == "hwtype")
                facts.hwtype = to_int(value);
            else if (key == "nowboot")
                facts.nowboot = to_int(value);
            else if (key == "name")
                facts.name = std::string(value);
        }
        // An existing file settles the matter even when it lacks keys; the table is not used to
        // fill the gaps.
        return facts;
    }
    std::string hardware = cpu_hardware();
    for (const known_board &b : known_boards) {
        if (!hardware.empty() && hardware.find(b.hardware) != std::string::npos) {
            facts.type = b.type;
            facts.name = b.name;
            break;
        }
    }
    return facts;
}

} // namespace

// Besides returning the type, this stores the board's name in QZ_BOARD, but only while that
// setting is empty, so a name already there survives.
int getRouterBrand() {
    board_facts facts = read_board();
    if (!facts.name.empty() && nvram_empty("QZ_BOARD")) nvram_set("QZ_BOARD", facts.name);
    return facts.type;
}

// Only the board file can supply this value; boards found through the table report 0.
int check_hw_type() {
    return read_board().hwtype;
}

int check_now_boot() {
    return read_board().nowboot != 0;
}

// Returns the partition's number, or -1 when the table is missing or no line carries the name.
int getMTD(std::string_view name) {
    // Lines of the form: mtd3: 00020000 00010000 "RedBoot". QZ_MTD_TABLE names
    // a stand-in for tests: kernels without flash have no /proc/mtd at all.
    const char *stand_in = std::getenv("QZ_MTD_TABLE");
    std::string table = read_file(stand_in && *stand_in ? stand_in : "/proc/mtd");
    // The quotes make the comparison cover the whole name: without the opening one, a search for
    // "Boot" would also accept a line ending in "RedBoot".
    std::string quoted = "\"" + std::string(name) + "\"";
    size_t pos = 0;
    while (pos < table.size()) {
        size_t end = table.find('\n', pos);
        if (end == std::string::npos) end = table.size();
        std::string_view line(table.data() + pos, end - pos);
        pos = end + 1;
        // This also passes over the table's heading line, which starts with "dev:".
        if (line.substr(0, 3) != "mtd") continue;
        size_t colon = line.find(':');
        std::string_view rest = trim(line);
        if (colon == std::string_view::npos || rest.size() < quoted.size() ||
            rest.substr(rest.size() - quoted.size()) != quoted)
            continue;
        // What stands between "mtd" and the colon: for "mtd3:" the colon is at 4, so one character
        // from position 3, "3".
        std::string_view digits = line.substr(3, colon - 3);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        return to_int(digits);
    }
    return -1;
}

unsigned long long getmemfree() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // The kernel counts in units of mem_unit bytes. Widening before the multiplication matters
    // where long has 32 bits: 2097152 units of 4096 bytes are 8 GiB, which would overflow there.
    return static_cast<unsigned long long>(info.freeram) * info.mem_unit;
}

unsigned long long getmemtotal() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return static_cast<unsigned long long>(info.totalram) * info.mem_unit;
}

int online_processors() {
    const int n = get_nprocs();
    // Never below 1, so callers can divide by the result or start that many workers.
    return n > 0 ? n : 1;
}

void getPortMapping(int (&)[6]) {}

std::string switch_proc_dir() {
    const char *stand_in = std::getenv("QZ_PROC_SWITCH");
    return stand_in && *stand_in ? stand_in : "/proc/switch";
}

int get_single_ip(std::string_view address, int n) {
    if (n < 0 || n > 3) return 0;
    int index = 0;
    size_t pos = 0;
    while (index < n) {
        size_t dot = address.find('.', pos);
        if (dot == std::string_view::npos) return 0;
        pos = dot + 1;
        ++index;
    }
    size_t end = address.find('.', pos);
    // For the last octet there is no further dot, and npos as the length takes the rest of the
    // text.
    std::string_view octet = address.substr(pos, end == std::string_view::npos ? end : end - pos);
    return to_int(octet);
}

// Builds space-separated lists: the separator goes in only when something is already there, so the
// list never starts with a blank.
void strspcattach(std::string &text, std::string_view word) {
    if (!text.empty()) text += ' ';
    text += word;
}

void setWifiPass() {
    // No well-known passphrase: each radio gets its own random one.
    static constexpr char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device random;
    // Both bounds are inclusive and sizeof counts the terminating NUL: 56 characters give a size
    // of 57 and a highest index of 55. With -1 the NUL itself could be picked.
    std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
    int radios = getdevicecount();
    for (int n = 0; n < radios; ++n) {
        std::string key = strprintf("wlan%d_wpa_psk", n);
        // A passphrase that is already set is kept, so calling this again does not lock out
        // clients that know it.
        if (!nvram_empty(key)) continue;
        std::string pass;
        for (int i = 0; i < 16; ++i)
            pass += alphabet[pick(random)];
        nvram_set(key, pass);
    }
}

// For unit 0 and index 1 this clears wlan0_wds1_akm, wlan0_wds1_wpa_psk and wlan0_wds1_crypto.
void del_wds_wsec(int unit, int index) {
    static constexpr std::array<const char *, 3> fields = {"akm", "wpa_psk", "crypto"};
    for (const char *field : fields)
        nvram_safe_unset(strprintf("wlan%d_wds%d_%s", unit, index, field));
}
