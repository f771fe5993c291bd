// The dynamic-DNS client and its callbacks.
#pragma once

int checkwanip_main(int argc, char **argv);
int ddns_success_main(int argc, char **argv);
void start_ddns();
void stop_ddns();
