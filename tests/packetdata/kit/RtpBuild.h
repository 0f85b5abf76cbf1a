/*
 * Assembles RTP packets byte by byte, so that a test chooses the header fields itself, with
 * helpers to compose payloads.
 */
#pragma once
// Hand-built RTP datagrams (RFC 3550 fixed header, payload type 96).

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mediakit {

// csrcCount must be 0 to 15, since it is OR-ed into the low four bits of the first byte. With 2,
// that byte is 0x82 and eight filler bytes follow, so the payload starts at offset 20.
inline std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ts, bool marker, const std::vector<uint8_t>& payload,
                                int csrcCount = 0)
{
    std::vector<uint8_t> d = {uint8_t(0x80 | csrcCount), uint8_t((marker ? 0x80 : 0) | 96),
                              uint8_t(seq >> 8), uint8_t(seq),
                              uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                              0x12, 0x34, 0xab, 0xcd};
    d.resize(d.size() + 4 * size_t(csrcCount), 0xEE);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// n bytes counting up from first, as recognisable filler.
inline std::vector<uint8_t> Fill(size_t n, uint8_t first)
{
    // Values wrap after 255: three bytes from 254 are 254, 255, 0.
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

} // namespace mediakit
