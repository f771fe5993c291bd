// The platform commands. They are one program with the service dispatcher,
// chosen by the name it is invoked under (/sbin/nvram, /sbin/init, ... are
// links to /sbin/service); each keeps its own entry here.
#pragma once

int init_main(int argc, char **argv);
int lease_update_main(int argc, char **argv);
int nvram_main(int argc, char **argv);
int startservice_main(int argc, char **argv);
int startservice_f_main(int argc, char **argv);
int startservices_main(int argc, char **argv);
int stopservice_main(int argc, char **argv);
int stopservices_main(int argc, char **argv);
