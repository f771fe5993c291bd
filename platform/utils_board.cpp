// The board type number: "type=<n>" in /etc/qz_board, else 0.
#include <string>

#include "platform/shutils.h"
#include "platform/utils.h"

int getRouterBrand() {
    for (const std::string &line : split_words(read_file("/etc/qz_board"), '\n'))
        if (line.rfind("type=", 0) == 0 && is_decimal(line.substr(5)) && line.size() < 14)
            return std::stoi(line.substr(5));
    return 0;
}
