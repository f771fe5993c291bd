// nvram get KEY | set KEY=VALUE | unset KEY | show | commit: the settings
// store for scripts and people.
#include "platform/cmd/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/nvram.h"

namespace {

// Matches the command word together with its argument count, passes the request to the settings
// store and turns the result into an exit status: 0 for success, 1 for a failure or a key not
// found, 2 for a malformed call. The reading commands fetch everything before they print, and
// their status also covers the writing of stdout. Neither set nor unset calls nvram_commit here;
// that is a separate command.
int usage() {
    std::printf("usage: nvram get KEY\n"
                "       nvram set KEY=VALUE\n"
                "       nvram unset KEY\n"
                "       nvram show\n"
                "       nvram commit\n");
    return 2;
}

bool put(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// The output, written out: a full disk or a closed pipe is a failure too.
int flushed(bool written) {
    // A successful fwrite may only have filled the stdio buffer, so a write error can first show
    // at the flush.
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "nvram: cannot write the output\n");
    return 1;
}

int unreadable() {
    std::fprintf(stderr, "nvram: cannot read the settings store\n");
    return 1;
}

int get(const char *key) {
    std::string value;
    int r = nvram_lookup(key, value);
    if (r < 0) return unreadable();
    // Exits 1 like a read failure, but silently, so only stderr tells the two apart.
    if (r == 0) return 1;
    bool ok = put(value);
    return flushed(put("\n") && ok);
}

int show() {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!nvram_getall_pairs(pairs)) return unreadable();
    // Each pair counts as KEY=VALUE plus one byte, with one more for the whole: a lone a=bc gives
    // 1 + (1 + 1 + 2 + 1) = 6, and no pairs give 1.
    size_t size = 1;
    bool ok = true;
    for (const auto &[key, value] : pairs) {
        // ok stands last so that the later pairs are still tried after a failed write.
        ok = put(key) && put("=") && put(value) && put("\n") && ok;
        size += key.size() + 1 + value.size() + 1;
    }
    ok = std::printf("size: %zu bytes (%zu pairs)\n", size, pairs.size()) > 0 && ok;
    return flushed(ok);
}

} // namespace

int nvram_main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string_view cmd = argv[1];
    if (cmd == "get" && argc == 3) return get(argv[2]);
    if (cmd == "set" && argc == 3) {
        std::string_view arg = argv[2];
        // The first '=' splits, so a=b=c stores b=c under a; "a=" passes an empty value.
        size_t eq = arg.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            std::fprintf(stderr, "nvram: set needs KEY=VALUE, not \"%s\"\n", argv[2]);
            return usage();
        }
        std::string_view key = arg.substr(0, eq), value = arg.substr(eq + 1);
        if (nvram_set(key, value) != 0) {
            const std::string why =
                key.size() > NVRAM_KEY_MAX
                    ? "the key is longer than " + std::to_string(NVRAM_KEY_MAX) + " bytes"
                : value.size() > NVRAM_VALUE_MAX
                    ? "the value is longer than " + std::to_string(NVRAM_VALUE_MAX) + " bytes"
                    : std::string("the store cannot be written");
            // A key too long to show whole is shown by its start.
            const int shown = static_cast<int>(std::min<size_t>(key.size(), 64));
            // key is a view into argv[2] with no terminator of its own, so the precision has to
            // end it.
            std::fprintf(stderr, "nvram: cannot set %.*s%s: %s\n", shown, key.data(),
                         key.size() > 64 ? "..." : "", why.c_str());
            return 1;
        }
        return 0;
    }
    if (cmd == "unset" && argc == 3) {
        if (nvram_unset(argv[2]) != 0) {
            std::fprintf(stderr, "nvram: cannot unset %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (cmd == "show" && argc == 2) return show();
    if (cmd == "commit" && argc == 2) {
        if (nvram_commit() != 0) {
            std::fprintf(stderr, "nvram: commit failed\n");
            return 1;
        }
        return 0;
    }
    if (cmd != "get" && cmd != "set" && cmd != "unset" && cmd != "show" && cmd != "commit")
        std::fprintf(stderr, "nvram: unknown command \"%s\"\n", argv[1]);
    else
        std::fprintf(stderr, "nvram: wrong number of arguments for %s\n", argv[1]);
    return usage();
}
