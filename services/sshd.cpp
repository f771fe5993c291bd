// The SSH server: dropbear on the host key kept in the settings (OpenSSH form
// in sshd_ed25519_host_key), so the router keeps its identity across reboots.
// The key is made once, by the first start that finds none stored.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/management.h"
#include "services/management_ops.h"

namespace {

const char *const tag = "sshd";
const char root_home[] = "/tmp/root";
const char ssh_dir[] = "/tmp/root/.ssh";
const char host_key[] = "/tmp/root/.ssh/ssh_host_ed25519_key";
const char authorized_keys[] = "/tmp/root/.ssh/authorized_keys";
// A new key's OpenSSH form on its way to the settings. It stays in the
// private directory: the converter follows a link planted under a fixed name
// in /tmp, and would write the private key through it.
const char new_key_openssh[] = "/tmp/root/.ssh/ssh_host_ed25519_key.openssh";
const char banner[] = "/tmp/loginprompt";
const char key_setting[] = "sshd_ed25519_host_key";
const char openssh_key_header[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr size_t stored_key_max = 4095;

// The host key file, in OpenSSH form, into dropbear's own form in place.
bool convert_in_place() {
    return eval_va("dropbearconvert", "openssh", "dropbear", host_key, host_key) == 0;
}

// Makes a host key and stores its OpenSSH form; true when one was stored. A
// key that did not convert is not stored: it would fail every later start.
bool make_host_key() {
    remove_file(host_key); // dropbearkey will not replace a file
    eval_va("dropbearkey", "-t", "ed25519", "-f", host_key);
    remove_file(new_key_openssh);
    const bool converted =
        eval_va("dropbearconvert", "dropbear", "openssh", host_key, new_key_openssh) == 0;
    const std::string key = read_file(new_key_openssh);
    remove_file(new_key_openssh);
    if (!converted || key.rfind(openssh_key_header, 0) != 0 || key.size() > stored_key_max) {
        qz_loginfo(tag, "no host key could be made");
        return false;
    }
    nvram_set(key_setting, key);
    if (write_key_file(key_setting, host_key) != 0 || !convert_in_place())
        qz_loginfo(tag, "the new host key could not be written out");
    return true;
}

std::vector<std::string> dropbear_argv() {
    std::string port = nvram_safe_get("sshd_port");
    if (!valid_port(port)) {
        // dropbear crashes on an empty port and listens nowhere on a word.
        qz_loginfo(tag, "sshd_port is no port number: port 22");
        port = "22";
    }
    std::vector<std::string> argv = {"dropbear"};
    // dropbear ends when it cannot read its banner, and shows any file it is
    // given to whoever connects: only the router's own banner file is named.
    if (own_regular_file(banner))
        argv.insert(argv.end(), {"-b", banner});
    else
        qz_loginfo(tag, "%s is missing or not the router's own: no banner", banner);
    argv.insert(argv.end(), {"-r", host_key, "-p", port, "-W", nvram_safe_get("sshd_rw")});
    if (!nvram_matchi("sshd_passwd_auth", 1)) argv.push_back("-s");
    if (nvram_matchi("sshd_forwarding", 1)) argv.push_back("-a");
    return argv;
}

} // namespace

int write_key_file(const char *key, const std::string &path) {
    std::string value = nvram_safe_get(key);
    if (value.empty()) return -1;
    if (value.back() != '\n') value += '\n';
    return write_file_atomic(path, value, 0600) == 0 ? 0 : -1;
}

void stop_sshd() {
    stop_process("dropbear", "ssh daemon");
    nvram_delstates(sshd_deps_keys);
}

void start_sshd() {
    nvram_safe_unset("sshd_rsa_host_key");
    stop_sshd();
    if (!nvram_invmatchi("sshd_enable", 0) || login_held_back(tag)) return;
    if (make_private_dir(root_home, 0700) != 0 || make_private_dir(ssh_dir, 0700) != 0) {
        qz_loginfo(tag, "%s is not a private directory of root: not started", ssh_dir);
        return;
    }
    if (!nvram_matchi("sshd_keyready", 1)) remove_file("/tmp/id_ed25519_ssh");

    bool made = false;
    if (write_key_file(key_setting, host_key) != 0 || !convert_in_place()) {
        if (!nvram_empty(key_setting))
            qz_loginfo(tag, "%s does not convert: a new host key is made", key_setting);
        made = make_host_key();
    }
    nvram_safe_unset("sshd_dss_host_key");
    if (made) nvram_commit();

    // Keys taken out of the setting stop working now, not at the next boot.
    if (write_key_file("sshd_authorized_keys", authorized_keys) != 0) remove_file(authorized_keys);

    stop_sshd();
    _log_evalpid(dropbear_argv(), nullptr, 0, nullptr);
}
