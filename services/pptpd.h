// The PPTP server.
#pragma once

void start_pptpd();
void stop_pptpd();
int pptpd_main(int argc, char **argv);
