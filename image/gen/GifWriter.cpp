/*
 * Turns a list of equally sized images into the bytes of an animated GIF, built in memory before
 * anything reaches a file. EncodeGif works in two passes. The first flattens the frames and counts
 * their colours in one histogram, because the shared palette must be settled before a pixel can be
 * indexed. MedianCut then picks the palette and Nearest maps the counted colours to it. The second
 * pass turns each flattened frame into palette indices, packs them with Lzw and cuts the result
 * into data blocks. Unusable input yields empty bytes, which WriteGif reports as false.
 */
#include "image/gen/GifWriter.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace {

constexpr int kMinCodeSize = 8;     // 256-entry colour table
constexpr int kTransparent = 255;   // palette index kept for transparent pixels
// One less than the 256 table entries, so no colour can land on kTransparent.
constexpr int kMaxColours = 255;
constexpr int kMaxCode = 4095;      // 12-bit codes

using Rgb = uint32_t; // 0x00RRGGBB

// ---- palette: median cut over the colours of all frames, weighted by pixel count ----

struct Box
{
    // Distinct colours with their pixel counts. MedianCut keeps at least one in each box, which
    // Range and Mean rely on.
    std::vector<std::pair<Rgb, int>> colours;

    // ch 0 is red, 1 green, 2 blue: for 0x102030, channel 1 shifts by 8 and gives 0x20.
    int Channel(Rgb c, int ch) const { return int((c >> (16 - 8 * ch)) & 0xFF); }
    int Range(int ch) const
    {
        int lo = 255, hi = 0;
        for (const auto& [c, n] : colours) {
            lo = std::min(lo, Channel(c, ch));
            hi = std::max(hi, Channel(c, ch));
        }
        return hi - lo;
    }
    int LongestChannel() const
    {
        int best = 0;
        for (int ch = 1; ch < 3; ++ch)
            if (Range(ch) > Range(best))
                best = ch;
        return best;
    }
    long Weight() const
    {
        long w = 0;
        for (const auto& entry : colours)
            w += entry.second;
        return w;
    }
    // The average is weighted by pixels and rounded: blue 0 on three pixels and blue 10 on one
    // give 10 / 4 + 0.5 = 3.
    Rgb Mean() const
    {
        double sum[3] = {0, 0, 0};
        long w = Weight();
        for (const auto& [c, n] : colours)
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += double(Channel(c, ch)) * n;
        Rgb out = 0;
        for (int ch = 0; ch < 3; ++ch)
            out = (out << 8) | Rgb(std::clamp(int(sum[ch] / double(w) + 0.5), 0, 255));
        return out;
    }
};

std::vector<Rgb> MedianCut(const std::unordered_map<Rgb, int>& histogram)
{
    std::vector<Rgb> palette;
    // Few enough colours are kept exactly. Sorting makes the palette independent of the hash map's
    // iteration order.
    if (int(histogram.size()) <= kMaxColours) {
        for (const auto& entry : histogram)
            palette.push_back(entry.first);
        std::sort(palette.begin(), palette.end());
        return palette;
    }
    std::vector<Box> boxes(1);
    boxes[0].colours.assign(histogram.begin(), histogram.end());
    while (int(boxes.size()) < kMaxColours) {
        // Split the box whose spread, weighted by its pixels, is largest.
        int pick = -1;
        double pickScore = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            // A box with a single colour cannot be divided further.
            if (boxes[i].colours.size() < 2)
                continue;
            double score = double(boxes[i].Range(boxes[i].LongestChannel())) * double(boxes[i].Weight());
            if (pick < 0 || score > pickScore) {
                pick = i;
                pickScore = score;
            }
        }
        if (pick < 0)
            break;
        Box& box = boxes[pick];
        int ch = box.LongestChannel();
        std::sort(box.colours.begin(), box.colours.end(),
                  [&](const auto& a, const auto& b) { return box.Channel(a.first, ch) < box.Channel(b.first, ch); });
        // The cut falls where about half the pixels, not half the colours, lie below it. Starting
        // at 1 and stopping at size - 1 leaves a colour on both sides: counts 10, 1, 1 cut after
        // the first, counts 1, 1, 10 after the second.
        long half = box.Weight() / 2, run = 0;
        size_t cut = 1;
        for (; cut < box.colours.size() - 1; ++cut) {
            run += box.colours[cut - 1].second;
            if (run >= half)
                break;
        }
        Box upper;
        upper.colours.assign(box.colours.begin() + long(cut), box.colours.end());
        box.colours.resize(cut);
        // Must come last in the loop, since growing the vector can invalidate the reference box.
        boxes.push_back(std::move(upper));
    }
    for (const Box& box : boxes)
        palette.push_back(box.Mean());
    return palette;
}

int Nearest(const std::vector<Rgb>& palette, Rgb c)
{
    int best = 0;
    // -1 means nothing has been compared yet. On equal distances the lower index wins, and an
    // empty palette gives 0.
    long bestDist = -1;
    for (int i = 0; i < int(palette.size()); ++i) {
        long d = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            long diff = long((c >> shift) & 0xFF) - long((palette[i] >> shift) & 0xFF);
            d += diff * diff;
        }
        if (bestDist < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

// Alpha threshold and matte: a frame as opaque colours, or -1 for transparent pixels.
std::vector<int64_t> Flatten(const QImage& source, QColor matte)
{
    // ARGB32 gives 32-bit pixels that can be read as QRgb, with colours not yet multiplied by
    // alpha, so mix applies alpha just once.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    std::vector<int64_t> out;
    out.reserve(size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            int a = qAlpha(row[x]);
            if (a < 128) {
                out.push_back(-1);
                continue;
            }
            // Adding 127 rounds to the nearest value. With a = 255 the result is fg itself; with a
            // = 128, fg 0 and bg 255 it is 32512 / 255 = 127.
            auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
            Rgb c = Rgb(mix(qRed(row[x]), matte.red())) << 16 | Rgb(mix(qGreen(row[x]), matte.green())) << 8 |
                    Rgb(mix(qBlue(row[x]), matte.blue()));
            out.push_back(c);
        }
    }
    return out;
}

// ---- LZW with variable-width codes, packed least significant bit first ----

class BitWriter
{
public:
    void Put(int code, int width)
    {
        // At most 7 bits wait here between calls, so a 12-bit code fits the 32-bit accumulator
        // easily.
        m_acc |= uint32_t(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.push_back(char(m_acc & 0xFF));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    QByteArray Finish()
    {
        // The last partial byte is padded with zero bits. Codes 256 and 257 at 9 bits each come
        // out as the bytes 00 03 02.
        if (m_bits > 0)
            m_bytes.push_back(char(m_acc & 0xFF));
        m_acc = 0;
        m_bits = 0;
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    uint32_t m_acc = 0;
    int m_bits = 0;
};

QByteArray Lzw(const std::vector<uint8_t>& indices)
{
    const int clear = 1 << kMinCodeSize;
    const int end = clear + 1;
    BitWriter out;
    // Single indices are their own codes and are not stored; the table holds only sequences of two
    // or more.
    std::unordered_map<uint32_t, int> table; // (prefix code << 8 | next index) -> code
    int codeSize = kMinCodeSize + 1;
    int lastCode = end; // highest code in use
    out.Put(clear, codeSize);
    if (indices.empty()) {
        out.Put(end, codeSize);
        return out.Finish();
    }
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        uint32_t key = uint32_t(prefix) << 8 | indices[i];
        auto found = table.find(key);
        if (found != table.end()) {
            // The sequence is already known, so nothing is written yet and the search goes on for
            // a longer one.
            prefix = found->second;
            continue;
        }
        out.Put(prefix, codeSize);
        table.emplace(key, ++lastCode);
        // The decoder adds its entries one code later, and widens when its next free
        // code reaches the current width: widening here after adding that code matches.
        if (lastCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        // The 12-bit code space is used up. The clear code still goes out at the old width, and
        // only then do both sides start again at 9 bits.
        if (lastCode == kMaxCode) {
            out.Put(clear, codeSize);
            table.clear();
            codeSize = kMinCodeSize + 1;
            lastCode = end;
        }
        // The index that broke the match has not been written, so it begins the next sequence.
        prefix = indices[i];
    }
    out.Put(prefix, codeSize);
    out.Put(end, codeSize);
    return out.Finish();
}

// GIF stores 16-bit numbers low byte first; higher bits of v are dropped.
void PutU16(QByteArray& out, int v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

} // namespace

QByteArray EncodeGif(const std::vector<GifFrame>& frames, const GifOptions& options)
{
    if (frames.empty() || frames[0].image.isNull())
        return {};
    const int width = frames[0].image.width();
    const int height = frames[0].image.height();
    // The size fields of the format are 16 bits wide.
    if (width > 0xFFFF || height > 0xFFFF)
        return {};

    std::vector<std::vector<int64_t>> flat;
    std::unordered_map<Rgb, int> histogram;
    for (const GifFrame& frame : frames) {
        if (frame.image.size() != QSize(width, height))
            return {};
        flat.push_back(Flatten(frame.image, options.matte));
        for (int64_t c : flat.back())
            if (c >= 0)
                ++histogram[Rgb(c)];
    }
    std::vector<Rgb> palette = MedianCut(histogram);
    // The nearest entry is searched once per distinct colour instead of once per pixel. Each
    // opaque colour of each frame is in the histogram, so the later lookup.at finds it.
    std::unordered_map<Rgb, int> lookup;
    for (const auto& entry : histogram)
        lookup.emplace(entry.first, Nearest(palette, entry.first));

    QByteArray out("GIF89a");
    PutU16(out, width);
    PutU16(out, height);
    out.push_back(char(0xF0 | (kMinCodeSize - 1))); // global table, 8-bit colour, 256 entries
    out.push_back(char(kTransparent));               // background: the transparent index
    out.push_back(char(0));                           // square pixels
    for (int i = 0; i < 256; ++i) {
        // The table has to hold all 256 entries the header announces; unused ones, including the
        // transparent index, are black.
        Rgb c = i < int(palette.size()) ? palette[i] : 0;
        out.push_back(char((c >> 16) & 0xFF));
        out.push_back(char((c >> 8) & 0xFF));
        out.push_back(char(c & 0xFF));
    }
    // Application extension: loop count.
    out.append("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01", 16);
    // Only the low 16 bits are stored, so 65536 would be written as 0 and loop forever.
    PutU16(out, options.loopCount);
    out.push_back(char(0));

    for (size_t f = 0; f < frames.size(); ++f) {
        // Graphic control: restore to background after the frame (each frame is whole),
        // transparent index in use.
        out.append("\x21\xF9\x04", 3);
        // Disposal method 2 sits above bit 1 and the transparency flag is bit 0, which makes 9.
        out.push_back(char((2 << 2) | 1));
        PutU16(out, std::clamp(frames[f].delayCs, 0, 0xFFFF));
        out.push_back(char(kTransparent));
        out.push_back(char(0));
        // Image descriptor: the whole screen, no local table, not interlaced.
        out.push_back(char(0x2C));
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, width);
        PutU16(out, height);
        out.push_back(char(0));

        std::vector<uint8_t> indices;
        indices.reserve(flat[f].size());
        for (int64_t c : flat[f])
            indices.push_back(c < 0 ? uint8_t(kTransparent) : uint8_t(lookup.at(Rgb(c))));
        QByteArray data = Lzw(indices);
        out.push_back(char(kMinCodeSize));
        // Image data travels in blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90.
        for (qsizetype pos = 0; pos < data.size(); pos += 255) {
            qsizetype len = std::min<qsizetype>(255, data.size() - pos);
            out.push_back(char(len));
            out.append(data.constData() + pos, len);
        }
        // A block of length zero ends the frame's data.
        out.push_back(char(0));
    }
    out.push_back(char(0x3B));
    return out;
}

bool WriteGif(const QString& path, const std::vector<GifFrame>& frames, const GifOptions& options)
{
    // Encoding comes before opening, so a failed encode does not truncate an existing file.
    QByteArray bytes = EncodeGif(frames, options);
    if (bytes.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, and flushing brings out errors that buffering would hide.
    return file.write(bytes) == bytes.size() && file.flush();
}
