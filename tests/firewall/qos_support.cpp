/*
 * Puts shell scripts in front of tc, iptables and ip6tables that run the real program and append
 * each call to one file, and turns that file and the kernel's own listings into values a test can
 * compare. The file is the state shared by the scripts, recorded_calls and clear_recorded. Calls
 * are seen only after record_calls has installed a script, which qos_baseline does, and they pile
 * up until clear_recorded empties the file.
 */
#include "qos_support.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "platform/nvram.h"

namespace {

const char *const recorded_path = "/qz/recorded";

// The program `name` on PATH past the stand-ins.
std::string real_program(const std::string &name) {
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');) {
        if (dir.empty() || dir == "/qz/stubs") continue;
        const std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    ADD_FAILURE() << name << " is not on PATH";
    return "/bin/false";
}

// Returns the word after `key`, or "" when the key is absent or ends the line. The blank put in
// front lets a key at the very start match: in "rate 5Mbit ceil 8Mbit", "rate" is found at 0 and
// its value starts at 5.
std::string word_after(const std::string &line, const std::string &key) {
    const std::string k = " " + key + " ";
    size_t at = (" " + line).find(k);
    if (at == std::string::npos) return "";
    at += key.size() + 1;
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

void imq_devices() {
    for (const char *dev : {"imq0", "imq1"})
        run_ok({"ip", "link", "add", dev, "type", "ifb"});
}

void qos_settings() {
    set_all({{"wshaper_enable", "1"},
             {"wshaper_dev", "WAN"},
             {"wshaper_uplink", "2000"},
             {"wshaper_downlink", "8000"},
             {"qos_type", "0"},
             {"svqos_aqd", "sfq"},
             {"tcp_congestion_control", "westwood"}});
}

void qos_baseline() {
    baseline_settings();
    baseline_interfaces();
    imq_devices();
    qos_settings();
    // Recording starts last, so calls made while the router is set up stay out of the record.
    for (const char *p : {"tc", "iptables", "ip6tables"})
        record_calls(p);
}

// The script sends error output through a file so that it can be both recorded and passed on, and
// saves the status before printf overwrites it. The caller thus sees the real program's output,
// errors and status.
void record_calls(const std::string &name) {
    // The program under test runs one command at a time: an append after
    // each call needs no lock. "= <status> <line>", then the error output
    // indented.
    const std::string script =
        "#!/bin/sh\n"
        "# Runs the real program, then records the call with its status and errors.\n"
        "line=" +
        name +
        "\n"
        "for arg; do line=\"$line $arg\"; done\n"
        "err=/tmp/.recorded-errors\n\"" +
        real_program(name) +
        "\" \"$@\" 2>\"$err\"\n"
        "status=$?\n"
        "printf '= %s %s\\n' \"$status\" \"$line\" >>" +
        recorded_path +
        "\n"
        "if [ -s \"$err\" ]; then\n"
        "    sed 's/^/  /' \"$err\" >>" +
        recorded_path +
        "\n"
        "    cat \"$err\" >&2\n"
        "fi\n"
        "exit $status\n";
    write_text("/qz/stubs/" + name, script, 0755);
}

std::vector<recorded_call> recorded_calls() {
    std::vector<recorded_call> out;
    for (const std::string &line : lines_of(read_text(recorded_path))) {
        if (line.rfind("= ", 0) == 0) {
            recorded_call c;
            const size_t blank = line.find(' ', 2);
            c.status = std::atoi(line.substr(2, blank - 2).c_str());
            c.line = blank == std::string::npos ? "" : line.substr(blank + 1);
            out.push_back(std::move(c));
        } else if (!out.empty()) {
            // Takes off the two blanks of the indent; min keeps substr from throwing on a shorter
            // line.
            out.back().err += line.substr(std::min<size_t>(2, line.size())) + "\n";
        }
    }
    return out;
}

void clear_recorded() {
    clear_trace();
    write_text(recorded_path, "");
}

// Calls that failed are returned as well, which is how rules the kernel refuses can be checked.
// The blank after the program's name keeps longer names with the same beginning out.
std::vector<std::string> calls_with(const std::string &program, const std::string &needle) {
    std::vector<std::string> out;
    for (const recorded_call &c : recorded_calls())
        if (c.line.rfind(program + " ", 0) == 0 && c.line.find(needle) != std::string::npos)
            out.push_back(c.line);
    return out;
}

std::string output_of(const std::vector<std::string> &argv) {
    run_result r = run_capture(argv);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

std::map<std::string, tc_class> tc_classes(const std::string &dev) {
    std::map<std::string, tc_class> out;
    for (const std::string &line : lines_of(output_of({"tc", "class", "show", "dev", dev}))) {
        std::istringstream in(line);
        std::string word, kind, id;
        in >> word >> kind >> id;
        if (word != "class") continue;
        std::string parent = word_after(line, "parent");
        // tc prints the bare word "root" for a top class, with no parent before it.
        if (parent.empty() && line.find(" root ") != std::string::npos) parent = "root";
        out[id] = {kind, parent, word_after(line, "rate"), word_after(line, "ceil"),
                   word_after(line, "prio")};
    }
    return out;
}

std::string tc_root(const std::string &dev) {
    for (const std::string &line : lines_of(output_of({"tc", "qdisc", "show", "dev", dev}))) {
        std::istringstream in(line);
        std::string word, kind, handle, where;
        in >> word >> kind >> handle >> where;
        // Handle "0:" marks a qdisc the kernel attached by itself, which counts as none. "qdisc
        // htb 1: root ..." gives "htb 1:"; leaf qdiscs have "parent" in fourth place.
        if (word == "qdisc" && where == "root" && handle != "0:") return kind + " " + handle;
    }
    return "";
}

std::vector<std::string> tc_filters(const std::string &dev) {
    std::vector<std::string> out;
    for (const std::string &line : lines_of(output_of({"tc", "filter", "show", "dev", dev}))) {
        const std::string flowid = word_after(line, "*flowid");
        // tc also lists lines for the filter's hash tables, which name no class.
        if (flowid.empty()) continue;
        out.push_back(word_after(line, "protocol") + " pref " + word_after(line, "pref") +
                      " flowid " + flowid);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> mangle_rules(const char *program, const std::string &chain) {
    std::vector<std::string> out;
    for (const std::string &line : lines_of(output_of({program, "-t", "mangle", "-S", chain})))
        if (line.rfind("-A ", 0) == 0) out.push_back(line);
    return out;
}

int mangle_rule_count(const char *program) {
    int n = 0;
    for (const std::string &line : lines_of(output_of({program, "-t", "mangle", "-S"})))
        if (line.rfind("-A ", 0) == 0) ++n;
    return n;
}
