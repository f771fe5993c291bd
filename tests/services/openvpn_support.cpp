/*
 * Makes real key material for OpenVPN configurations and puts a configuration to the real daemon.
 * The keys come from a shell script that runs on first use; their texts are then kept in memory
 * for the rest of the program, whatever later happens to /tmp/keys. A verdict first clears the
 * daemons that already run, then starts openvpn under a time limit on a filtered copy of the
 * configuration.
 */
#include "openvpn_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "platform/shutils.h"

namespace openvpn_test {

namespace {

// openssl reads its configuration from /etc/ssl, which the sandbox has not.
const char make_keys_script[] = R"(set -e
mkdir -p /tmp/keys
cd /tmp/keys
printf '[req]\ndistinguished_name=dn\n[dn]\n' >openssl.cnf
export OPENSSL_CONF=/tmp/keys/openssl.cnf
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout ca.key -out ca.crt -days 2 -subj /CN=test-ca 2>/dev/null
for n in server client; do
    openssl req $ec -keyout $n.key -out $n.csr -subj /CN=$n 2>/dev/null
    use=serverAuth
    [ $n = client ] && use=clientAuth
    printf 'extendedKeyUsage=%s\nkeyUsage=digitalSignature,keyAgreement\n' $use >$n.ext
    openssl x509 -req -in $n.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out $n.crt \
        -days 2 -extfile $n.ext 2>/dev/null
done
openvpn --genkey secret static.key
openvpn --genkey tls-crypt-v2-server v2server.key
openvpn --tls-crypt-v2 v2server.key --genkey tls-crypt-v2-client v2client.key
)";

} // namespace

const test_keys &keys() {
    static const test_keys made = [] {
        // The script runs under set -e, so the first failing command ends it with a non-zero
        // status, which the check below reports together with stderr.
        run_result r = run_capture({"sh", "-c", make_keys_script});
        EXPECT_EQ(r.status, 0) << r.err;
        auto k = [](const char *f) { return read_text(std::string("/tmp/keys/") + f); };
        return test_keys{k("ca.crt"),     k("server.crt"), k("server.key"),   k("client.crt"),
                         k("client.key"), k("static.key"), k("v2server.key"), k("v2client.key")};
    }();
    return made;
}

void stop_daemons() {
    for (const char *name : {"openvpn", "openvpnserver"})
        killall(name, SIGKILL);
    // At most 100 rounds of 20 ms, about two seconds; after that the function returns even if a
    // process is still listed.
    for (int i = 0; i < 100 && (pidof("openvpn") > 0 || pidof("openvpnserver") > 0); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

run_result openvpn_verdict(const std::string &conf) {
    stop_daemons();
    std::string copy;
    for (const std::string &line : lines_of(read_text(conf)))
        if (line != "syslog") copy += line + "\n";
    write_text("/tmp/verdict.conf", copy, 0600);
    // When openvpn refuses the configuration it exits before the limit, and its own status comes
    // back instead of timeout's 124.
    return run_capture({"timeout", "2", "openvpn", "--config", "/tmp/verdict.conf"});
}

} // namespace openvpn_test
