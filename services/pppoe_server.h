// The PPPoE server and its peer callbacks.
#pragma once

int addpppoeconnected_main(int argc, char **argv);
int addpppoetime_main(int argc, char **argv);
int delpppoeconnected_main(int argc, char **argv);
void start_pppoeserver();
void stop_pppoeserver();
