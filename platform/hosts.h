// /tmp/hosts, the router's own names for the DNS server.
#pragma once

// Adds "address<TAB>name" unless the name is there already; with
// `with_domain` the name gets ".<lan_domain>" (not for localhost).
void append_host_entry(const char *name, const char *address, bool with_domain);
// Writes the file afresh with the router's names.
void build_hosts_file();
