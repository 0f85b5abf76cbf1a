#pragma once
// Values read from texts and put into texts, for every layer and the simulated peers:
// decimal numbers as C atoi reads them, printf into a string, and values escaped for
// XML.

#include <string>
#include <string_view>

// A decimal number read as atoi would (leading blanks, one sign, digits up to the
// first other character, 0 without digits), but never past iLen bytes and clamped to
// the int range instead of overflowing: glibc's atoi would read "4294967296" as 0,
// which a ReturnCode check takes for success. Null text reads 0.
int ParseDecimal(const char* pText, int iLen);

// printf into a string of whatever length the values need (no fixed buffer to overrun).
std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Escapes & < > " ' for a value put between XML tags.
std::string XmlEscape(std::string_view value);
