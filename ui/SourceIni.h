#pragma once
// Source.ini: the remembered data-source addresses. One section "Source" with the keys
// "DefAddr" (the default source), "AddrNum" (how many are remembered) and "Addr01",
// "Addr02", ... holding addresses in the integer encoding of SourceAddr.h, so that files
// written by the console on either platform read on the other.

#include <QString>
#include <QStringList>

#include "ui/SourceAddr.h"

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
