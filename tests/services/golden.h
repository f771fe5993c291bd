// Golden files of the services tests, under tests/services/golden/.
#pragma once

#include <string>

// Compares `text` with tests/services/golden/<file>. With QZ_UPDATE_GOLDEN=1 it
// writes the file to /qz/keep/golden/ instead, where
// tests/services/update_golden.sh picks it up.
void expect_golden_file(const std::string &file, const std::string &text);
