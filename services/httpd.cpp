// The web administration server: plain HTTP, HTTPS or both, on the LAN ports
// of the settings.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/management.h"
#include "services/management_ops.h"

namespace {

const char pid_file[] = "/var/run/httpd.pid";

// The port argument of one server: its setting when that holds a port. An
// empty one, or one httpd could not read, leaves httpd its own default.
std::string port_of(const char *key) {
    std::string port = nvram_safe_get(key);
    if (port.empty() || valid_port(port)) return port;
    qz_loginfo("httpd", "%s is no port number: httpd's default port", key);
    return "";
}

} // namespace

void stop_httpd() {
    stop_process("httpd", "daemon");
    remove_file(pid_file);
}

void start_httpd() {
    stop_httpd();
    update_timezone();
    change_dir("/www"); // the pages, for the server to start in (when there are any)

    const bool http = nvram_invmatchi("http_enable", 0);
    const bool https = nvram_invmatchi("https_enable", 0);
    std::vector<std::string> argv = {"httpd"};
    if (http) argv.push_back("-n");
    if (https) argv.push_back("-S");
    if (std::string port = http ? port_of("http_lanport") : ""; !port.empty())
        argv.insert(argv.end(), {"-p", port});
    if (std::string port = https ? port_of("https_lanport") : ""; !port.empty())
        argv.insert(argv.end(), {"-m", port});
    if ((http || https) && !f_exists(pid_file)) log_eval_argv(argv);

    change_dir("/");
}
