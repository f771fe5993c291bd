// The OpenVPN client's and server's generated files, as text, for their
// starts and their tests.
#pragma once

#include <string>

// A key file of the daemon's directory and the setting it is written from.
struct key_file {
    const char *file;
    const char *key;
};

// ---- Client ------------------------------------------------------------------
struct client_options {
    bool tap = false;        // openvpncl_tuntap "tap"
    std::string dev;         // tun1 or tap1
    std::string proto;       // openvpncl_proto, when it is one word
    bool udp = false;        // udp, udp4 or udp6
    bool static_key = false; // tls_btn 2 with a static key: no TLS
    bool bridge = false;     // a tap device with openvpncl_bridge 1
    bool bridged = false;    // ... and without NAT: it joins br0
    bool pbr = false;        // policy routing: rules set and openvpncl_spbr not "0"
    std::string spbr;        // openvpncl_spbr
    bool killswitch = false; // openvpncl_killswitch 1
    std::string wan_match;   // "-i br0" when the router is no gateway, else ""
};
client_options read_client_options();
// `credentials`: the credentials file was written.
std::string client_conf(const client_options &o, bool credentials);
std::string client_route_up(const client_options &o);
std::string client_route_down(const client_options &o);

// ---- Server ------------------------------------------------------------------
struct server_options {
    bool tun = false;                // openvpn_tuntap "tun"
    bool tap = false;                // openvpn_tuntap "tap"
    bool static_key = false;         // tls_btn 2 with a static key: no TLS, no server mode
    bool userpass = false;           // openvpn_enuserpass 1 with openvpn_userpassnum not 0
    bool jffs = false;               // the client configurations live on /jffs
    std::string net, tunmask, v6net; // the tun pool, checked ("" when refused)
};
server_options read_server_options();
std::string server_conf(const server_options &o);
std::string server_route_up(const server_options &o);
std::string server_route_down(const server_options &o);
// /tmp/openvpn/openvpn-auth: "name password" lines of the accepted entries.
std::string server_auth_file();
// /tmp/openvpn/quickAuth.sh: the password check the daemon runs.
extern const char server_auth_script[];
