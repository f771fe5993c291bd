// MD5 against RFC 1321's examples and against coreutils' md5sum for every
// length around the block and padding boundaries, fed whole and in pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/utils.h"
#include "support/sandbox.h"

namespace {

// Each byte gives two lowercase digits with a leading zero where needed, so 0x0a becomes "0a" and
// a digest is 32 characters, as md5sum prints it.
std::string hex(const unsigned char digest[16]) {
    std::string out;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        out += pair;
    }
    return out;
}

// The digest of `text` fed in pieces of `piece` bytes (0: all at once).
std::string md5_of(const std::string &text, size_t piece = 0) {
    qz_md5_ctx context;
    qz_md5_begin(context);
    // A step of 0 would hold the loop at offset 0 for ever. One more than the size takes non-empty
    // text in a single call; empty text skips the loop, so begin is followed directly by end.
    if (piece == 0) piece = text.size() + 1;
    for (size_t at = 0; at < text.size(); at += piece)
        qz_md5_hash(text.data() + at, std::min(piece, text.size() - at), context);
    unsigned char digest[16];
    qz_md5_end(digest, context);
    return hex(digest);
}

} // namespace

TEST(Md5, RfcExamples) {
    const struct {
        const char *text, *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(md5_of(c.text), c.digest) << '"' << c.text << '"';
        // The 80-character case goes in as eleven pieces of 7 and one of 3; the tenth, bytes 63 to
        // 69, crosses the 64-byte block boundary.
        EXPECT_EQ(md5_of(c.text, 7), c.digest) << '"' << c.text << "\" in pieces";
    }
}

TEST(Md5, EveryLengthAroundTheBlockBoundariesAsMd5sumHasIt) {
    std::string text;
    // The text grows by one character at the end of each round, so here its size equals length.
    for (size_t length = 0; length <= 200; ++length) {
        write_text("/tmp/md5-input", text);
        run_result sum = run_capture({"md5sum", "/tmp/md5-input"});
        ASSERT_EQ(sum.status, 0) << sum.err;
        const std::string want = sum.out.substr(0, 32);
        EXPECT_EQ(md5_of(text), want) << length;
        // One byte short of a block, so the second piece, bytes 63 to 125, straddles two blocks.
        EXPECT_EQ(md5_of(text, 63), want) << length << " in pieces";
        text += static_cast<char>('A' + length % 61);
    }
    text.assign(1000, '\0'); // bytes of every value, NUL included
    // 7 is odd, so i * 7 modulo 256 takes 256 different values before it repeats.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7);
    write_text("/tmp/md5-input", text);
    EXPECT_EQ(md5_of(text, 1), run_capture({"md5sum", "/tmp/md5-input"}).out.substr(0, 32));
}
