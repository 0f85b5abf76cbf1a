// Source.ini: reading and writing the remembered addresses.

#include "ui/SourceIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/Settings.h"

namespace {

const QString kGroup = QStringLiteral("Source");
const QString kDefAddr = QStringLiteral("DefAddr");
const QString kAddrNum = QStringLiteral("AddrNum");

QString AddrKey(int i)
{
    return QString::asprintf("Addr%02d", i);
}

// The settings writer locks "<file>.lock" while it saves: it creates the lock file,
// takes a kernel lock on it that it holds until it is done, and writes its owner
// (process id, host, program) into it. A save killed before that write is complete
// leaves a lock whose owner cannot be read, which the writer only takes for stale
// after waiting 30 s, on the GUI thread. A lock file on which nobody holds the kernel
// lock has no living owner: remove it.
void RemoveOrphanLock(const QString& szPath)
{
    const QByteArray lock = QFile::encodeName(szPath + QStringLiteral(".lock"));
    const int fd = open(lock.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlink(lock.constData());
    close(fd);
}

} // namespace

// ---- CSourceIni -------------------------------------------------------------------------

QString CSourceIni::DefaultPath()
{
    return QString::fromStdString(ConfigDir()) + QStringLiteral("/Source.ini");
}

CSourceIni::CSourceIni(QString szPath)
    : m_szPath(std::move(szPath))
{
}

int32_t CSourceIni::ReadValue(const QString& szKey) const
{
    QSettings ini(m_szPath, QSettings::IniFormat);
    const QVariant value = ini.value(kGroup + QLatin1Char('/') + szKey);
    // The INI reader splits a value at commas; the number is in front of the first one.
    QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().value(0) : value.toString();
    return ParseSourceValue(text.toStdString());
}

QString CSourceIni::DefaultAddr() const
{
    const int32_t nValue = ReadValue(kDefAddr);
    return nValue ? QString::fromStdString(SourceValueToAddr(nValue)) : QString();
}

int CSourceIni::AddrNum() const
{
    return ReadValue(kAddrNum);
}

QStringList CSourceIni::RememberedAddrs() const
{
    const int nNum = AddrNum();
    // Only keys that exist can hold an address: the keys Addr01..Addr<AddrNum> that the
    // file has, in key order. A damaged AddrNum of two thousand million must not keep
    // the start-up reading absent keys for minutes, whatever key numbers it also holds.
    std::vector<int> present;
    {
        QSettings ini(m_szPath, QSettings::IniFormat);
        ini.beginGroup(kGroup);
        for (const QString& key : ini.childKeys()) {
            if (!key.startsWith(QLatin1String("Addr")) || key == kAddrNum)
                continue;
            bool ok = false;
            const int i = key.mid(4).toInt(&ok);
            if (ok && i >= 1 && i <= nNum && AddrKey(i) == key)
                present.push_back(i);
        }
    }
    std::sort(present.begin(), present.end());
    QStringList addrs;
    for (int i : present) {
        const int32_t nValue = ReadValue(AddrKey(i));
        if (nValue)
            addrs << QString::fromStdString(SourceValueToAddr(nValue));
    }
    return addrs;
}

bool CSourceIni::SaveDefault(const QString& szAddr)
{
    int32_t nValue = 0;
    if (!SourceAddrToValue(szAddr.toStdString(), &nValue))
        return false;
    return WriteValues({kDefAddr}, {nValue});
}

bool CSourceIni::AppendAddr(const QString& szAddr)
{
    int32_t nValue = 0;
    if (!SourceAddrToValue(szAddr.toStdString(), &nValue))
        return false;
    // A negative count (a damaged file) starts the list afresh instead of writing
    // keys such as "Addr-4" that no later start would read.
    const int nNum = std::max(AddrNum(), 0);
    if (nNum == INT_MAX)
        return false;
    return WriteValues({AddrKey(nNum + 1), kAddrNum}, {nValue, nNum + 1});
}

bool CSourceIni::WriteValues(const QStringList& keys, const QList<int32_t>& values)
{
    QDir().mkpath(QFileInfo(m_szPath).absolutePath());
    RemoveOrphanLock(m_szPath);
    QSettings ini(m_szPath, QSettings::IniFormat);
    // QSettings then writes a temporary file and renames it over the old one, and
    // reports an error instead of falling back to rewriting the file in place.
    ini.setAtomicSyncRequired(true);
    ini.beginGroup(kGroup);
    for (qsizetype i = 0; i < keys.size(); ++i)
        ini.setValue(keys[i], QString::number(values[i]));
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}
