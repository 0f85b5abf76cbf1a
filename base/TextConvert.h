#pragma once
// Conversions between UTF-8, UTF-16 and the "ANSI" and "OEM" code pages (iconv).
// Each returns a new zero-terminated text the caller releases with delete[], or null.
// Invalid input sequences are replaced, not rejected.

#include <string>

char16_t* Utf8ToWide(const char* text);
char16_t* AnsiToWide(const char* text);
char* WideToUtf8(const char16_t* text);
char* WideToOem(const char16_t* text);

// The iconv names of the ANSI and OEM code pages; an empty name means the locale's
// charset. Called once at start-up from the settings, before any other thread exists.
void SetCodePages(const std::string& ansi, const std::string& oem);

// Length of a zero-terminated UTF-16 text.
size_t WideLen(const char16_t* text);
