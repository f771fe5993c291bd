// The administrator's own scripts in the configuration directories.
#pragma once

#include <string>

// Runs the scripts of one directory selected by `pattern`, in name order:
// "S**" / "K**" pick executable System V start / stop scripts, anything else
// is a file-name suffix.
void run_scripts_in_dir(const std::string &directory, const std::string &pattern);
// Runs the scripts matching `pattern` in each of the user-script directories.
void run_user_scripts(const std::string &pattern);
