// The hotspot captive portal: its operations, and the pieces its start shares
// between the scripts, the two configurations and the provider's registration.
#pragma once

#include <string>
#include <string_view>

void start_chilli();
void stop_chilli();
void restart_chilli();

inline constexpr const char *chilli_dir = "/tmp/chilli";
inline constexpr const char *chilli_ipup = "/tmp/chilli/ip-up.sh";
inline constexpr const char *chilli_ipdown = "/tmp/chilli/ip-down.sh";
inline constexpr const char *chilli_plain_conf = "/tmp/chilli/chilli.conf";
inline constexpr const char *chilli_provider_conf = "/tmp/chilli/hotss.conf";
inline constexpr const char *chilli_users = "/tmp/chilli/fonusers.local";
inline constexpr const char *chilli_statedir = "/var/run/chilli1";

// What one start has read before it writes anything.
struct chilli_context {
    // The scripts' interface lines, read before the provider mode switches
    // the portal on itself: the plain mode's (chilli_enable 1, hotss_enable
    // not 1) or the provider's (both 1).
    bool plain_iface;
    bool provider_iface;
    bool persistent; // /jffs is there for the user's own connection scripts
    std::string drop_target, accept_target;
};

// The rule scripts the daemon runs when its client network comes up and goes
// down. False, after perror with the path, when one could not be written.
bool write_chilli_scripts(const chilli_context &c);
// The user's connection scripts on /jffs, created once and then left alone.
void make_connection_scripts();

// The configuration of each mode (mode 0600: it holds the RADIUS secret).
void write_provider_conf(const chilli_context &c);
bool write_plain_users();
void write_plain_conf(const chilli_context &c);

// The provider mode's first-start settings and its one-time registration.
void preconfigure_provider();
void register_with_provider();

// The hotspot provider's fixed values: a deployment sets its own here. Its
// shared secret is no part of them; it is the setting hotss_secret.
struct hotspot_provider {
    const char *domain;        // the SSID's prefix
    const char *radius[2];     // the two RADIUS servers
    const char *portal_host;   // the customer portal, unless hotss_customuam names one
    const char *register_host; // the registration call's host
    const char *client_domain; // the DNS domain of the portal's clients
    const char *payment_host;  // allowed beside the portal
    const char *allowed[5];    // walled-garden networks, one uamallowed line each
    const char *domains[3];    // walled-garden domains, one uamdomain line each
    const char *log_tag;       // the tag of the provider's start line
};
extern const hotspot_provider chilli_provider;
