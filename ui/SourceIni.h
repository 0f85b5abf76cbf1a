#pragma once
// Source.ini: the remembered data-source addresses. One section "Source" with the keys
// "DefAddr" (the default source), "AddrNum" (how many are remembered) and "Addr01",
// "Addr02", ... Each address a.b.c.d is stored as the signed 32-bit integer
// a + 256*b + 65536*c + 16777216*d (its bytes in network order read as a little-endian
// number), so files written by the console on either platform read on the other:
// 192.168.1.10 is 167880896, 10.0.0.200 is -939524086, 127.0.0.1 is 16777343.
// 0 means "no address".

#include <QString>
#include <QStringList>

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

class CSourceIni
{
public:
    // The file in the configuration folder.
    static QString DefaultPath();

    explicit CSourceIni(QString szPath = DefaultPath());

    // The default address, or an empty text when there is none.
    QString DefaultAddr() const;
    // The remembered addresses Addr01..Addr<AddrNum> in key order, duplicates kept;
    // keys that hold no address are skipped.
    QStringList RememberedAddrs() const;
    int AddrNum() const;

    // Writes DefAddr. false when the address is not a dotted IPv4 address or the file
    // could not be written; the file is then as it was.
    bool SaveDefault(const QString& szAddr);
    // Writes Addr<AddrNum + 1> and the new AddrNum; an address already in the list is
    // appended again.
    bool AppendAddr(const QString& szAddr);

    const QString& Path() const { return m_szPath; }

private:
    int32_t ReadValue(const QString& szKey) const;
    // Writes the keys in one go: the whole file is replaced by a complete new one, so a
    // crash in the middle never leaves the remembered addresses half written.
    bool WriteValues(const QStringList& keys, const QList<int32_t>& values);

    QString m_szPath;
};
