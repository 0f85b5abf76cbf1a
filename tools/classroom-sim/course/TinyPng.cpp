/*
 * Builds PNG files in memory as byte strings, and draws a small flower to put in them. EncodePng
 * writes the signature and then the header, palette, pixel and end chunks; PutChunk frames each
 * one with its length and CRC. The pixel rows first pass through StoredZlib, which wraps them
 * without compressing, so the output size depends only on the image's dimensions and palette
 * length. No state is shared between calls except the CRC table, which is built once.
 */
#include "course/TinyPng.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {

uint32_t Crc32(const std::string& data, size_t from)
{
    // One entry per byte value, computed on first use; initialising a function-local static is
    // thread-safe in C++.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i)
        crc = table[(crc ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutBe32(std::string& out, uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length counts the data alone, while the CRC covers type and data. That is why crcFrom is
// taken after the length has been written. type has to supply four characters.
void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutBe32(out, static_cast<uint32_t>(data.size()));
    const size_t crcFrom = out.size();
    out.append(type, 4);
    out += data;
    PutBe32(out, Crc32(out, crcFrom));
}

// A zlib stream (RFC 1950) of stored deflate blocks (RFC 1951, BTYPE 00).
std::string StoredZlib(const std::string& raw)
{
    std::string out;
    out += static_cast<char>(0x78); // CM 8, 32 K window
    out += static_cast<char>(0x01); // no dictionary, FCHECK so that 0x7801 % 31 == 0
    size_t pos = 0;
    // A do loop, so that empty input still yields the one final block a deflate stream needs.
    do {
        // A stored block has a 16-bit length, so longer input is split.
        const size_t n = std::min<size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        // Bit 0 marks the last block; the two type bits above it stay 0 for "stored". Length and
        // complement follow, low byte first: 1056 (0x0420) gives 20 04 DF FB.
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1;
    uint32_t b = 0;
    // Adler-32 covers the unwrapped bytes, not the block headers. Reducing at each step keeps both
    // sums below 65521, so b fits the upper 16 bits.
    for (char c : raw) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(out, (b << 16) | a); // Adler-32
    return out;
}

} // namespace

// FlowerPicture's result comes to 1148 bytes: signature 8, IHDR 25, PLTE 24, IDAT 1079, IEND 12.
// The caller has to supply width * height pixels, as the rows are copied straight from the vector.
std::string EncodePng(const PaletteImage& image)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);

    std::string header;
    PutBe32(header, static_cast<uint32_t>(image.width));
    PutBe32(header, static_cast<uint32_t>(image.height));
    header += static_cast<char>(8); // bit depth
    header += static_cast<char>(3); // colour type: palette
    header += std::string(3, '\0'); // deflate, adaptive filtering, no interlace
    PutChunk(png, "IHDR", header);

    std::string palette;
    for (uint32_t rgb : image.palette) {
        palette += static_cast<char>(rgb >> 16);
        palette += static_cast<char>(rgb >> 8);
        palette += static_cast<char>(rgb);
    }
    PutChunk(png, "PLTE", palette);

    std::string raw;
    // Each row takes one extra byte for its filter type: 33 * 32 = 1056 for the flower.
    raw.reserve(static_cast<size_t>((image.width + 1) * image.height));
    for (int y = 0; y < image.height; ++y) {
        raw += '\0'; // filter type None
        raw.append(reinterpret_cast<const char*>(image.pixels.data()) + static_cast<size_t>(y * image.width),
                   static_cast<size_t>(image.width));
    }
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    return png;
}

PaletteImage FlowerPicture(uint32_t petalRgb)
{
    PaletteImage image;
    image.width = 32;
    image.height = 32;
    image.palette = {0xF4F1E8, petalRgb, 0xF2C230, 0x3C8D3C};
    image.pixels.assign(32 * 32, 0);
    // The centre lies between columns 15 and 16, the two that form the stem.
    const double cx = 15.5;
    const double cy = 12.5;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double angle = std::atan2(dy, dx);
            uint8_t index = 0;
            if (y > 20 && (x == 15 || x == 16))
                index = 3; // stem
            else if (y > 23 && y < 27 && x > 16 && x < 16 + (27 - y) * 2)
                index = 3; // leaf
            // Tested after stem and leaf, so the flower wins where they meet. The petal edge
            // swings between 2.5 and 9.5 from the centre; its inner dips fall within the heart's
            // 3.2.
            if (r < 3.2)
                index = 2; // heart of the flower
            else if (r < 6.0 + 3.5 * std::cos(5 * angle) && r < 9.5)
                index = 1; // five petals
            image.pixels[static_cast<size_t>(y * 32 + x)] = index;
        }
    }
    return image;
}

} // namespace sim
