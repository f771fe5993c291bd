#include "golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void expect_golden_file(const std::string &file, const std::string &text) {
    const char *update = std::getenv("QZ_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        // The sources are read-only in the sandbox: the new file goes to the
        // kept directory, and update_golden.sh copies it into the tree.
        std::filesystem::create_directories("/qz/keep/golden");
        std::ofstream out("/qz/keep/golden/" + file);
        out << text;
        ASSERT_TRUE(out.good()) << "run through tests/services/update_golden.sh";
        return;
    }
    const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path() / "golden" / file;
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no golden file " << path << " (tests/services/update_golden.sh writes it)";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << "differs from " << path;
}
