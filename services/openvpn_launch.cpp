// Pieces the OpenVPN client and server share: the launch, the modules, the
// configuration values both write, and the shell functions of their scripts.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/openvpn.h"

// These helpers turn nvram settings into checked configuration words and supply the shell text for
// the hook scripts. Most configuration values pass through openvpn_word(), which returns an empty
// string for anything unusable, so callers just leave out the line. The script pieces depend on
// each other: openvpn_fw_begin() opens a here-document that the caller must close before
// openvpn_fw_install() puts the result in place and runs it. launch_openvpn() starts the daemon on
// a finished configuration and logs the status without returning it.
void launch_openvpn(const char *program, const char *dir) {
    const std::string conf = strprintf("/tmp/%s/openvpn.conf", dir);
    int status;
    if (nvram_matchi("use_crypto", 1)) {
        insmod("cryptodev");
        status = log_eval_va(program, "--config", conf, "--daemon", "--engine", "devcrypto");
    } else {
        rmmod("cryptodev");
        status = log_eval_va(program, "--config", conf, "--daemon");
    }
    qz_logstart("openvpn", status);
}

// Besides the place of ghash_generic, the sides differ in tun: the client loads it after the list,
// the server before it.
void load_openvpn_modules(bool client) {
    // The two orders are those each side has always loaded in; absent x86
    // modules simply fail.
    static const char client_modules[] =
        "geniv seqiv ghash_generic ctr chacha20_generic chacha20_x86_64 chacha20_ssse3-x86_64 "
        "chacha20_avx512vl-x86_64 chacha20_avx2-x86_64 poly1305_generic poly1305_x86_64 "
        "chacha20poly1305 gcm ccm ovpn-dco-v2";
    static const char server_modules[] =
        "geniv seqiv ctr chacha20_generic chacha20_x86_64 chacha20_ssse3-x86_64 "
        "chacha20_avx512vl-x86_64 chacha20_avx2-x86_64 poly1305_generic poly1305_x86_64 "
        "chacha20poly1305 ghash_generic gcm ccm ovpn-dco-v2";
    if (client) {
        modprobe(client_modules);
        insmod("tun");
    } else {
        insmod("tun");
        modprobe(server_modules);
    }
}

// Returns the setting unchanged or an empty string. An unset value is passed over silently, a
// refused one is logged by its key without showing the value. A null check means that only the
// one-word test applies.
std::string openvpn_word(const std::string &key, bool (*check)(std::string_view)) {
    const std::string value = nvram_safe_get(key);
    if (value.empty()) return value;
    // The daemon's parser splits at blanks, reads quotes and backslashes, and
    // a word starting with '#' or ';' begins a comment.
    bool plain = value[0] != '#' && value[0] != ';';
    for (char c : value) {
        // Where char is signed, a byte such as 0xC3 would compare as -61 and be refused as a
        // control character; unsigned it is 195 and passes.
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '\\') plain = false;
    }
    // The word test comes first, so check only sees values that are already a single plain word.
    if (!plain || (check && !check(value))) {
        qz_loginfo("openvpn", "%s left out: not a value the daemon reads as one word", key.c_str());
        return "";
    }
    return value;
}

std::string openvpn_data_ciphers(const std::string &prefix) {
    std::string list = openvpn_word(prefix + "_dc1");
    // An empty or refused slot adds no colon: with _dc1 A, _dc2 empty and _dc3 C the list is
    // "A:C".
    for (const char *n : {"_dc2", "_dc3"}) {
        std::string item = openvpn_word(prefix + n);
        if (!item.empty()) list += ":" + item;
    }
    return list;
}

// The result carries its own newline, so callers append it as it is. A mode without a case of its
// own goes to the older directive: "adaptive" gives "comp-lzo adaptive".
std::string openvpn_compress_line(const std::string &prefix) {
    const std::string key = prefix + "_lzo";
    if (nvram_match(key, "off")) return "";
    const std::string mode = openvpn_word(key);
    if (mode == "lz4" || mode == "lz4-v2") return "compress " + mode + "\n";
    if (mode == "compress") return "compress\n";
    if (mode.empty()) return "";
    return "comp-lzo " + mode + "\n";
}

std::string openvpn_tls_cipher(const std::string &prefix) {
    const std::string list = openvpn_word(prefix + "_tlscip");
    // "0" stands for no choice and is treated like an unset list.
    return list == "0" ? "" : list;
}

// A failure is logged and not reported to the caller, so the start goes on with the next key.
void write_key_file(const std::string &path, const char *key) {
    if (write_file_atomic(path, nvram_safe_get(key), 0600) != 0)
        qz_loginfo("openvpn", "cannot write %s", path.c_str());
}

// Replaces file $1 with standard input, using mode $2 or 644. The temporary file lies beside the
// target, so mv is a rename and readers see the old or the new content, never a part. On failure
// the old file stays.
const char openvpn_sh_put[] =
    "put() {\n"
    "\tt=$(mktemp \"$1.XXXXXX\") || return 1\n"
    "\tif cat >\"$t\" && chmod \"${2:-644}\" \"$t\" && mv -f \"$t\" \"$1\"; "
    "then return 0; fi\n"
    "\trm -f \"$t\"\n"
    "\treturn 1\n"
    "}\n";

// Dotted quads without leading zeros; IPv6 as hex groups with at most one
// "::" (no embedded IPv4, no zone).
const char openvpn_sh_is_ip[] =
    "is_ip() (\n"
    "\tcase $1 in\n"
    "\t*:*)\n"
    "\t\tcase $1 in *[!0-9A-Fa-f:]* | *:::* | *::*::* | :[!:]* | *[!:]:) "
    "return 1 ;; esac\n"
    "\t\tn=0\n"
    "\t\tIFS=:\n"
    "\t\tfor g in $1; do\n"
    "\t\t\tcase $g in ?????*) return 1 ;; '') ;; *) n=$((n + 1)) ;; esac\n"
    "\t\tdone\n"
    "\t\tcase $1 in *::*) [ $n -le 7 ] ;; *) [ $n -eq 8 ] ;; esac\n"
    "\t\t;;\n"
    "\t*[!0-9.]* | .* | *. | *..*) return 1 ;;\n"
    "\t*)\n"
    "\t\tIFS=.\n"
    "\t\tset -- $1\n"
    "\t\t[ $# -eq 4 ] || return 1\n"
    "\t\tfor o; do\n"
    "\t\t\tcase $o in 0?* | ????*) return 1 ;; esac\n"
    "\t\t\t[ \"$o\" -le 255 ] || return 1\n"
    "\t\tdone\n"
    "\t\t;;\n"
    "\tesac\n"
    ")\n";

// The name ends up in iptables commands, so one with any other character is blanked.
const char openvpn_sh_wanface[] = "wanface=$(get_wanface 2>/dev/null)\n"
                                  "case $wanface in '' | *[!A-Za-z0-9._-]*) wanface= ;; esac\n";

// A blanked netmask makes the scripts leave out the "/netmask" suffix.
const char openvpn_sh_tunnel_addresses[] = "is_ip \"$ifconfig_local\" || ifconfig_local=\n"
                                           "is_ip \"$ifconfig_netmask\" || ifconfig_netmask=\n";

// EOF is unquoted, so variables in the body are expanded when route-up runs, not when the firewall
// script does.
std::string openvpn_fw_begin(const char *path) {
    return strprintf("fw=$(mktemp %s.XXXXXX) || exit 1\ncat << EOF > \"$fw\"\n#!/bin/sh\n", path);
}

std::string openvpn_fw_install(const char *path) {
    return strprintf("chmod 700 \"$fw\" && mv -f \"$fw\" %s\n%s\n", path, path);
}

// The modules are loaded first because the rules need the nat table and the pkttype match.
const char openvpn_fw_block_multicast[] =
    "insmod ebtables\ninsmod ebtable_filter\ninsmod ebtable_nat\ninsmod ebt_pkttype\n"
    "ebtables -t nat -D POSTROUTING -o $dev --pkttype-type multicast -j DROP\n"
    "ebtables -t nat -I POSTROUTING -o $dev --pkttype-type multicast -j DROP\n";
