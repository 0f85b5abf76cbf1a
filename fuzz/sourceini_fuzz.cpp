// Source.ini as the data-source panel reads it at start, from any file content: the
// default address, the remembered addresses, and then one more address appended as a
// successful connect does. Beside it, the value reader and the address encoding on
// the same bytes, each against the rule it implements.

#include <QFile>
#include <QString>
#include <QStringList>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/FuzzKit.h"
#include "ui/SourceIni.h"

namespace {

// Leading white space, one sign, digits; 0 when there are none or the number does not
// fit in 32 bits. Reads at most 63 characters.
int32_t ReferenceValue(std::string_view text)
{
    text = text.substr(0, 63);
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    if (end == i)
        return 0;
    errno = 0;
    const std::string number(text.substr(start, end - start));
    const long long v = std::strtoll(number.c_str(), nullptr, 10);
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
        return 0;
    return static_cast<int32_t>(v);
}

bool IsAddr(const QString& addr)
{
    int32_t v = 0;
    return SourceAddrToValue(addr.toStdString(), &v) && v != 0 &&
           QString::fromStdString(SourceValueToAddr(v)) == addr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The value reader and the encoding, on the raw bytes.
    CHECK(ParseSourceValue(bytes) == ReferenceValue(bytes));
    if (size >= 4) {
        const int32_t v = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                  uint32_t(data[3]) << 24);
        int32_t back = 0;
        CHECK(SourceAddrToValue(SourceValueToAddr(v), &back) && back == v);
    }
    int32_t unused = 7;
    if (!SourceAddrToValue(bytes, &unused))
        CHECK(unused == 7);

    // The file, always under one name: the settings reader keeps the files it has read
    // by name and reads one again when its size or modification time changed, so every
    // input gets a time of its own.
    static const QString path = [] {
        const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return QString::fromStdString(dir + "/sourceini_fuzz_" + std::to_string(getpid()) + ".ini");
    }();
    static time_t stamp = 1000000000;
    {
        QFile f(path);
        CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(size));
    }
    const timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    CHECK(utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0) == 0);
    {
        CSourceIni ini(path);
        const QString def = ini.DefaultAddr();
        CHECK(def.isEmpty() || IsAddr(def));
        const int nNum = ini.AddrNum();
        const QStringList addrs = ini.RememberedAddrs();
        CHECK(addrs.size() <= std::max(nNum, 0));
        for (const QString& a : addrs)
            CHECK(IsAddr(a));

        // A connect without "set as default" appends the address as the next key. The
        // file is checked as the next start reads it, from its text. The count is not
        // compared with the one read above: the settings reader parses a file whose
        // section header is broken ("[Source/", "[Source\\") lazily, section by section,
        // and what a key reads then depends on which keys were asked before. The save
        // must still be whole: the new count and the new key that it names.
        if (nNum < INT32_MAX && ini.AppendAddr(QStringLiteral("10.0.0.200"))) {
            QFile f(path);
            CHECK(f.open(QIODevice::ReadOnly));
            const QByteArray all = "\n" + f.readAll();
            const qsizetype from = all.indexOf("\n[Source]\n");
            CHECK(from >= 0);
            // The [Source] section alone: up to the next section header.
            const qsizetype to = all.indexOf("\n[", from + 1);
            const QByteArray text = all.mid(from + 9, to < 0 ? -1 : to - from - 9) + "\n";
            const qsizetype at = text.indexOf("\nAddrNum=");
            CHECK(at >= 0);
            const int nNew = std::atoi(text.constData() + at + 9);
            CHECK(nNew >= 1);
            CHECK(text.contains(QString::asprintf("\nAddr%02d=-939524086\n", nNew).toLatin1()));
        }
    }
    QFile::remove(path);
    return 0;
}
