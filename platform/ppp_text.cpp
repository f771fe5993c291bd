/*
 * Copies values byte by byte into pppd's quoted form and joins them into secrets lines; the
 * address text goes in as given, unquoted.
 */
#include "platform/ppp_text.h"

std::string ppp_quoted(std::string_view v, char quote) {
    std::string out(1, quote);
    for (char c : v) {
        if (c == quote || c == '\\') out += '\\';
        out += c;
    }
    out += quote;
    return out;
}

std::string ppp_secrets_line(std::string_view client, std::string_view secret,
                             std::string_view address) {
    return ppp_quoted(client, '"') + " * " + ppp_quoted(secret, '"') + " " + std::string(address) +
           "\n";
}
