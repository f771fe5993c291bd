// Blank-separated word lists and the fields of settings-list entries.
#include "platform/shutils.h"

namespace {

// A size of 0 sets no limit; otherwise the word keeps at most size - 1 characters, as in a buffer
// with a terminator: size 4 cuts "wlan0" to "wla".
void copy_word(std::string_view w, std::string &word, size_t size) {
    if (size > 0 && w.size() > size - 1) w = w.substr(0, size - 1);
    word.assign(w);
}

} // namespace

// Returns the position just behind the word, to be passed in as the next cursor; separators in
// front of a word are skipped. An empty word, not the position, tells the caller that the list is
// over.
size_t foreach_last(std::string_view list, size_t cursor, std::string &word, char sep,
                    size_t size) {
    size_t start = cursor < list.size() ? list.find_first_not_of(sep, cursor) : list.npos;
    if (start == list.npos) {
        word.clear();
        return list.size();
    }
    size_t end = list.find(sep, start);
    if (end == list.npos) end = list.size();
    copy_word(list.substr(start, end - start), word, size);
    return end;
}

size_t foreach_first(std::string_view list, std::string &word, char sep, size_t size) {
    return foreach_last(list, 0, word, sep, size);
}

std::vector<std::string> split_words(std::string_view list, char sep) {
    std::vector<std::string> words;
    std::string word;
    // Runs of separators yield no empty words, so the loop can take an empty one as the end.
    for (size_t c = foreach_first(list, word, sep); !word.empty();
         c = foreach_last(list, c, word, sep))
        words.push_back(word);
    return words;
}

// The words are views into text and are valid only as long as its characters are.
std::vector<std::string_view> split_blanks(std::string_view text, std::string_view blanks) {
    std::vector<std::string_view> words;
    size_t start = text.find_first_not_of(blanks);
    while (start != std::string_view::npos) {
        size_t end = text.find_first_of(blanks, start);
        if (end == std::string_view::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(blanks, end);
    }
    return words;
}

// Here empty fields count, unlike in split_words: in "a::b" field 1 is empty and field 2 is "b". A
// field past the end is also "".
std::string getentrybyidx_d(std::string_view entry, int n, std::string_view delims) {
    if (n < 0) return "";
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        size_t d = entry.find_first_of(delims, start);
        if (d == entry.npos) return "";
        start = d + 1;
    }
    size_t end = entry.find_first_of(delims, start);
    return std::string(entry.substr(start, end == entry.npos ? entry.npos : end - start));
}

std::string getentrybyidx(std::string_view entry, int n) {
    return getentrybyidx_d(entry, n, ":>");
}
