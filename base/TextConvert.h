#pragma once
// Conversions between UTF-8, UTF-16 and the "ANSI" and "OEM" code pages (iconv).
// Each returns a new zero-terminated text the caller releases with delete[], or null.
// Invalid input sequences are replaced, not rejected.

#include <string>

char16_t* Utf8ToWide(const char* text);
char16_t* AnsiToWide(const char* text);
char* WideToUtf8(const char16_t* text);
char* WideToOem(const char16_t* text);
// From the locale's charset (the command line), whatever the code-page settings say.
char16_t* LocaleToWide(const char* text);

// The iconv names of the ANSI and OEM code pages; an empty name means the locale's
// charset. Called once at start-up from the settings, before any other thread exists.
void SetCodePages(const std::string& ansi, const std::string& oem);

// Length of a zero-terminated UTF-16 text.
size_t WideLen(const char16_t* text);

// Copies src into dst of size characters, cut so that it fits with its terminator and
// never splitting a surrogate pair. Returns the characters copied.
size_t WideCopyCut(char16_t* dst, size_t size, const char16_t* src);
// WideToOem into dst of size bytes, cut at a character boundary so that it fits with
// its terminator. false (and dst empty) when src is null or cannot be converted.
bool WideToOemCut(char* dst, size_t size, const char16_t* src);
