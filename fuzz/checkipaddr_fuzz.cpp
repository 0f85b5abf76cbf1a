// The check of a typed data-source address, stCheckIpAddr, on any text, against a
// second reading written from the rule itself: at most the first 63 characters, not
// "255.255.255.255", exactly three dots, four non-empty pieces (runs of dots give no
// empty pieces), each read as atoi reads it and within 0..255.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/SocketHelper.h"

namespace {

// Leading blanks, one sign, digits up to the first other character; no digits is 0.
// Saturates instead of overflowing: a value that large is out of range either way.
long long ReadPiece(const std::string& piece)
{
    size_t i = 0;
    while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i])))
        ++i;
    bool bNegative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
        bNegative = piece[i++] == '-';
    long long n = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
        n = n > 1000000 ? n : n * 10 + (piece[i] - '0');
    return bNegative ? -n : n;
}

bool Usable(const char* text)
{
    // Digits and dots have no letter case to ignore.
    if (std::string(text) == "255.255.255.255")
        return false;
    const std::string copy(text, strnlen(text, 63));
    if (copy.empty())
        return false;
    size_t dots = 0;
    for (char c : copy)
        dots += c == '.';
    if (dots != 3)
        return false;
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : copy + '.') {
        if (c != '.') {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (pieces.size() != 4)
        return false;
    for (const std::string& p : pieces) {
        const long long v = ReadPiece(p);
        if (v < 0 || v > 255)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The panel hands over a terminated text; what follows a NUL is not part of it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int rc = stCheckIpAddr(text.c_str());
    if (rc != 0 && rc != 33)
        abort();
    if ((rc == 0) != Usable(text.c_str()))
        abort();
    return 0;
}
