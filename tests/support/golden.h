// Golden files: generated text compared with a reviewed copy in the tree.
#pragma once

#include <string>

// Compares `text` with tests/<dir>/golden/<file>. With QZ_UPDATE_GOLDEN=1 in
// the environment the text is written to /qz/keep/golden/<dir>/<file>
// instead (the sources are read-only in the sandbox), where
// tools/update-golden copies it into the tree.
void expect_golden(const std::string &dir, const std::string &file, const std::string &text);
