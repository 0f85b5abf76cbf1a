// Text conversions over iconv. UTF-16 is "UTF-16LE" (this platform is little-endian,
// and no byte-order mark is wanted). Input the converter cannot take is replaced,
// character by character, as the Windows converters do without flags: U+FFFD where the
// target is Unicode, '?' in a narrow code page.

#include "base/TextConvert.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <memory>
#include <strings.h>
#include <mutex>
#include <vector>

#include "base/Log.h"

namespace {

const char* const kUtf16 = "UTF-16LE";
const char* const kUtf8 = "UTF-8";

std::mutex s_codePageLock; // guards s_ansi and s_oem
std::string s_ansi;        // empty: the locale's charset
std::string s_oem;

std::string LocaleCharset()
{
    const char* cs = nl_langinfo(CODESET);
    return cs && *cs ? cs : "UTF-8";
}

enum class Page { Ansi, Oem };

std::string Resolve(Page page)
{
    std::lock_guard<std::mutex> guard(s_codePageLock);
    const std::string& name = page == Page::Ansi ? s_ansi : s_oem;
    return name.empty() ? LocaleCharset() : name;
}

// Owns one iconv descriptor.
class CIconv
{
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CIconv()
    {
        if (Valid())
            iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

bool IsUnicode(const char* name)
{
    return strcasecmp(name, kUtf8) == 0 || strcasecmp(name, "UTF8") == 0 || strncasecmp(name, "UTF-16", 6) == 0;
}

// The replacement character in the target encoding.
std::vector<char> Replacement(const char* to)
{
    if (strcasecmp(to, kUtf16) == 0)
        return {'\xFD', '\xFF'};
    if (IsUnicode(to))
        return {'\xEF', '\xBF', '\xBD'};
    return {'?'};
}

// How many input bytes make up the character that could not be converted.
size_t SkipLength(const char* from, const char* in, size_t left)
{
    if (strcasecmp(from, kUtf16) != 0)
        return 1;
    if (left >= 4) {
        auto u0 = static_cast<unsigned char>(in[1]);
        auto u1 = static_cast<unsigned char>(in[3]);
        if (u0 >= 0xD8 && u0 <= 0xDB && u1 >= 0xDC && u1 <= 0xDF)
            return 4; // a valid surrogate pair the target cannot hold
    }
    return left >= 2 ? 2 : left;
}

// Converts len bytes; false when the converter is not available.
bool Convert(const char* to, const char* from, const char* data, size_t len, std::vector<char>& out)
{
    CIconv cd(to, from);
    if (!cd.Valid())
        return false;
    const std::vector<char> replacement = Replacement(to);
    out.assign(len * 4 + 16, '\0');
    char* in = const_cast<char*>(data);
    size_t inLeft = len;
    size_t used = 0;
    // Everything consumed, a last call with null input writes any closing shift sequence.
    bool bFlushing = false;
    for (;;) {
        if (out.size() - used < 16)
            out.resize(out.size() * 2);
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t rc = bFlushing ? iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft)
                              : iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (bFlushing)
                break;
            bFlushing = true;
            continue;
        }
        if (err == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (bFlushing || (err != EILSEQ && err != EINVAL))
            return false;
        // An invalid or unrepresentable character, or an incomplete one at the end.
        memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        size_t skip = err == EINVAL ? inLeft : SkipLength(from, in, inLeft);
        in += skip;
        inLeft -= skip;
    }
    out.resize(used);
    return true;
}

char16_t* ToWide(const char* text, const std::string& from)
{
    if (!text)
        return nullptr;
    std::vector<char> out;
    if (!Convert(kUtf16, from.c_str(), text, strlen(text), out))
        return nullptr;
    size_t n = out.size() / 2;
    auto* result = new char16_t[n + 1]();
    memcpy(result, out.data(), n * 2);
    return result;
}

char* ToNarrow(const char16_t* text, const std::string& to)
{
    if (!text)
        return nullptr;
    std::vector<char> out;
    if (!Convert(to.c_str(), kUtf16, reinterpret_cast<const char*>(text), WideLen(text) * 2, out))
        return nullptr;
    auto* result = new char[out.size() + 1]();
    memcpy(result, out.data(), out.size());
    return result;
}

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

size_t WideLen(const char16_t* text)
{
    size_t n = 0;
    if (text) {
        while (text[n])
            ++n;
    }
    return n;
}

char16_t* Utf8ToWide(const char* text)
{
    return ToWide(text, kUtf8);
}

char16_t* AnsiToWide(const char* text)
{
    return ToWide(text, Resolve(Page::Ansi));
}

char16_t* LocaleToWide(const char* text)
{
    return ToWide(text, LocaleCharset());
}

char* WideToUtf8(const char16_t* text)
{
    return ToNarrow(text, kUtf8);
}

char* WideToOem(const char16_t* text)
{
    return ToNarrow(text, Resolve(Page::Oem));
}

void SetCodePages(const std::string& ansi, const std::string& oem)
{
    std::string names[2] = {ansi, oem};
    for (std::string& name : names) {
        if (name.empty())
            continue;
        CIconv probe(kUtf16, name.c_str());
        if (!probe.Valid()) {
            LOGW("SetCodePages", "unknown code page %s, using the locale's charset", name.c_str());
            name.clear();
        }
    }
    std::lock_guard<std::mutex> guard(s_codePageLock);
    s_ansi = names[0];
    s_oem = names[1];
}

size_t WideCopyCut(char16_t* dst, size_t size, const char16_t* src)
{
    if (!dst || size == 0)
        return 0;
    size_t n = 0;
    if (src) {
        n = WideLen(src);
        if (n > size - 1) {
            n = size - 1;
            // Never keep the first half of a surrogate pair alone.
            if (n > 0 && IsHighSurrogate(src[n - 1]))
                --n;
        }
        memcpy(dst, src, n * sizeof(char16_t));
    }
    dst[n] = u'\0';
    return n;
}

bool WideToOemCut(char* dst, size_t size, const char16_t* src)
{
    if (!dst || size == 0)
        return false;
    dst[0] = '\0';
    if (!src)
        return false;
    std::unique_ptr<char[]> whole(WideToOem(src));
    if (!whole)
        return false;
    size_t len = strlen(whole.get());
    if (len < size) {
        memcpy(dst, whole.get(), len + 1);
        return true;
    }
    // Too long: keep the longest prefix of whole characters whose conversion fits.
    // The converted length grows with the prefix, so a binary search finds it.
    std::u16string text(src);
    size_t lo = 0, hi = text.size();
    std::string best;
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        size_t cut = mid;
        if (IsHighSurrogate(text[cut - 1]))
            --cut;
        std::unique_ptr<char[]> part(WideToOem(text.substr(0, cut).c_str()));
        if (part && strlen(part.get()) < size) {
            best = part.get();
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    memcpy(dst, best.c_str(), best.size() + 1);
    return true;
}
