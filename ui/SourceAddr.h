#pragma once
// The address encoding of Source.ini, without Qt so that a fuzz target can compile this
// file alone. An address a.b.c.d is stored as the signed 32-bit integer
// a + 256*b + 65536*c + 16777216*d (its bytes in network order read as a little-endian
// number): 192.168.1.10 is 167880896, 10.0.0.200 is -939524086, 127.0.0.1 is 16777343.
// 0 means "no address".

#include <cstdint>
#include <string>
#include <string_view>

// The stored value of a dotted IPv4 address (four decimal parts 0..255). false, and
// *pValue untouched, when the text is not one.
bool SourceAddrToValue(std::string_view szAddr, int32_t* pValue);
// The dotted text of a stored value, byte by byte in the same order.
std::string SourceValueToAddr(int32_t nValue);
// A stored value as the INI reader takes it: at most 63 characters, leading white space,
// an optional sign and digits; anything after the digits is ignored. 0 when there are no
// digits or the number does not fit in 32 bits (such a value was never written by us).
int32_t ParseSourceValue(std::string_view szText);
