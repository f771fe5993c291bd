/*
 * Checks generated text against a stored copy, or writes a new copy when the environment asks for
 * it. An update run returns before any comparison, so it says nothing about whether the text was
 * right.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void expect_golden(const std::string &dir, const std::string &file, const std::string &text) {
    const char *update = std::getenv("QZ_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        const std::filesystem::path out_dir = std::filesystem::path("/qz/keep/golden") / dir;
        std::filesystem::create_directories(out_dir);
        std::ofstream out(out_dir / file);
        out << text;
        ASSERT_TRUE(out.good()) << "run through tools/update-golden";
        return;
    }
    const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path().parent_path() / dir / "golden" / file;
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no golden file " << path << " (tools/update-golden writes it)";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << "differs from " << path;
}
