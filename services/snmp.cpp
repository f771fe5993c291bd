// The SNMP agent: snmpd on a configuration made from the settings. A start
// rewrites the configuration and makes a running agent reread it.
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/management.h"
#include "services/management_ops.h"

namespace {

// Always written here, mode 0600: it holds the communities. A file the user
// keeps on the flash is what snmpd reads instead, and is never overwritten.
const char conf_path[] = "/tmp/snmpd.conf";

// snmpd reads a community as one word and takes quotes and backslashes in it
// as quoting: anything else would be a different community, or a source and
// view restriction after it.
bool valid_community(std::string_view text) {
    for (char c : text)
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '\\') return false;
    return !text.empty();
}

struct conf_line {
    const char *key;
    const char *keyword;
    bool community; // else free text: the rest of the line
};
const conf_line conf_lines[] = {
    {"snmpd_syslocation", "syslocation", false}, {"snmpd_syscontact", "syscontact", false},
    {"snmpd_sysname", "sysname", false},         {"snmpd_rocommunity", "rocommunity", true},
    {"snmpd_rwcommunity", "rwcommunity", true},
};

std::string snmpd_conf() {
    std::string text;
    for (const conf_line &l : conf_lines) {
        const std::string value = nvram_safe_get(l.key);
        if (value.empty()) continue;
        if (l.community ? !valid_community(value) : has_control_chars(value)) {
            qz_loginfo("snmpd", "%s left out: snmpd would not read it as it is", l.key);
            continue;
        }
        text.append(l.keyword).append(" ").append(value).append("\n");
    }
    return text + "sysservices 9\npass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n";
}

} // namespace

void stop_snmp() {
    stop_process("snmpd", "daemon");
    nvram_delstates(snmp_deps_keys);
}

void start_snmp() {
    const std::string conf = getdefaultconfig("snmp", "snmpd.conf");
    if (nvram_matchi("snmpd_enable", 0)) {
        stop_snmp();
        return;
    }
    if (write_file_atomic(conf_path, snmpd_conf(), 0600) != 0) return;
    if (reload_process("snmpd") == 0) return;
    _log_evalpid({"snmpd", "-c", conf}, nullptr, 0, nullptr);
}

void restart_snmp() {
    start_snmp();
}
