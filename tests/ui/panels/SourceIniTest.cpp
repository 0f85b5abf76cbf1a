// Source.ini: the address encoding both platforms share, the reading of stored values,
// and the file as the data-source panel reads and writes it. No traffic: the addresses
// here are data only.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

#include "platform/Settings.h"
#include "ui/SourceIni.h"

namespace {

// Checks the conversion between dotted addresses and 32-bit integers first, then the parsing of
// stored text, and last the file object that builds on both. The file cases seed Source.ini as raw
// bytes or through the object's own saves, then read it back with a newly built CSourceIni or as
// raw text, so a result has to come from disk and not from the memory of the object that wrote it.
// Their shared state is one temporary folder, whose Source.ini is deleted before each case. A file
// that cannot be opened reads here as an empty string, the same as an empty file.
QString ReadAll(const QString& szPath)
{
    QFile f(szPath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The bytes go out without newline translation, so a test decides itself between LF and CRLF. A
// failed QVERIFY marks the test as failed but returns from this helper only; the calling test
// carries on. The data is on disk once f goes out of scope and closes.
void WriteAll(const QString& szPath, const QByteArray& text)
{
    QFile f(szPath);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The key=value lines of the file, in order, without blanks and section headers.
QStringList Lines(const QString& szPath)
{
    QStringList out;
    // Accepts both line endings, because files are read without text mode and keep their carriage
    // returns. The header check runs before trimming, so it matches a bracket in the first column
    // only.
    for (const QString& line : ReadAll(szPath).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('[')))
            out << line.trimmed();
    return out;
}

} // namespace

class SourceIniTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole suite and is removed together with the test object.
    QTemporaryDir m_dir;
    QString m_szPath;

private slots:
    // Qt Test runs this before every test function and every data row, so each starts without a
    // Source.ini. Other files made in the folder stay there for later cases. The result of the
    // removal is ignored because the file is usually absent.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_szPath = m_dir.filePath(QStringLiteral("Source.ini"));
        QFile::remove(m_szPath);
    }

    void addressesAndStoredValuesConvertBothWays_data()
    {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<int>("value");
        // The first byte is the lowest: 192 + 168*256 + 1*65536 + 10*16777216 = 167880896.
        QTest::newRow("192.168.1.10") << "192.168.1.10" << 167880896;
        // 10 + 200*16777216 = 3355443210 does not fit a signed 32-bit integer; less 4294967296 it
        // becomes -939524086.
        QTest::newRow("10.0.0.200 (last byte >= 128: negative)") << "10.0.0.200" << -939524086;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << 16777343;
        QTest::newRow("first byte only") << "128.0.0.0" << 128;
        QTest::newRow("last byte only") << "0.0.0.1" << 16777216;
        QTest::newRow("all ones") << "255.255.255.255" << -1;
        QTest::newRow("sign bit alone") << "0.0.0.128" << INT_MIN;
        QTest::newRow("one byte each") << "1.2.3.4" << 67305985;
    }
    void addressesAndStoredValuesConvertBothWays()
    {
        QFETCH(QString, addr);
        QFETCH(int, value);
        // A start value that no row expects, so a conversion that reports success without storing
        // anything is noticed.
        int32_t nValue = 12345;
        QVERIFY(SourceAddrToValue(addr.toStdString(), &nValue));
        QCOMPARE(nValue, value);
        QCOMPARE(QString::fromStdString(SourceValueToAddr(value)), addr);
    }

    void textsThatAreNoAddressAreNotEncoded_data()
    {
        QTest::addColumn<QString>("text");
        // Covers too few and too many parts, a byte above 255, an empty part, a sign, surrounding
        // blanks and trailing text: the encoder takes exactly four plain numbers and does not
        // trim.
        for (const char* sz : {"", "1.2.3", "1.2.3.256", "1.2.3.4.5", "a.b.c.d", " 1.2.3.4", "1.2.3.4 ", "1..2.3",
                               "-1.2.3.4", "1.2.3.4x", "111.222.333.444", "1234.1.1.1"})
            QTest::newRow(*sz ? sz : "empty") << QString::fromLatin1(sz);
    }
    void textsThatAreNoAddressAreNotEncoded()
    {
        QFETCH(QString, text);
        int32_t nValue = 12345;
        QVERIFY(!SourceAddrToValue(text.toStdString(), &nValue));
        // A rejected text must leave the output as it was, so a caller's earlier value survives
        // the failure.
        QCOMPARE(nValue, 12345);
    }

    void storedValuesAreReadAsTheIniReaderReadsThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "167880896" << 167880896;
        QTest::newRow("negative") << "-939524086" << -939524086;
        QTest::newRow("leading blanks") << " \t 16777343" << 16777343;
        QTest::newRow("plus sign") << "+42" << 42;
        // Parsing stops at the first character that is not a digit, so a remark behind the number
        // does no harm.
        QTest::newRow("trailing text ignored") << "16777343 ; loopback" << 16777343;
        // Text without a number gives 0 and no error. The address list relies on this: it skips
        // entries that read as 0.
        QTest::newRow("no digits") << "localhost" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("sign only") << "-" << 0;
        QTest::newRow("smallest") << "-2147483648" << INT_MIN;
        QTest::newRow("largest") << "2147483647" << INT_MAX;
        // One above INT_MAX gives 0; it neither wraps to a negative number nor stops at the
        // maximum.
        QTest::newRow("too large") << "2147483648" << 0;
        QTest::newRow("far too large") << "99999999999999999999999" << 0;
        // Only the first 63 characters count: the 64th digit is cut off.
        QTest::newRow("cut at 63") << QString(62, QLatin1Char('0')) + QStringLiteral("12") << 1;
    }
    void storedValuesAreReadAsTheIniReaderReadsThem()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(ParseSourceValue(text.toStdString()), value);
    }

    void theFileLivesInTheConfigurationFolder()
    {
        QCOMPARE(CSourceIni::DefaultPath(), QString::fromStdString(ConfigDir()) + QStringLiteral("/Source.ini"));
        // An object built without a path uses the real configuration folder, which is why the
        // cases that write pass m_szPath.
        QCOMPARE(CSourceIni().Path(), CSourceIni::DefaultPath());
    }

    void aMissingFileHasNoDefaultAndNoAddresses()
    {
        const CSourceIni ini(m_szPath);
        QCOMPARE(ini.DefaultAddr(), QString());
        QCOMPARE(ini.RememberedAddrs(), QStringList());
        QCOMPARE(ini.AddrNum(), 0);
        // Reading must not create the file as a side effect.
        QVERIFY(!QFile::exists(m_szPath));
    }

    void savingTheDefaultWritesDefAddrAndNothingElse()
    {
        CSourceIni ini(m_szPath);
        QVERIFY(ini.SaveDefault(QStringLiteral("192.168.1.10")));
        // The whole list is compared, so an added AddrNum or address entry would fail here.
        QCOMPARE(Lines(m_szPath), QStringList{QStringLiteral("DefAddr=167880896")});
        QVERIFY(ReadAll(m_szPath).startsWith(QStringLiteral("[Source]")));
        QCOMPARE(CSourceIni(m_szPath).DefaultAddr(), QStringLiteral("192.168.1.10"));
        QCOMPARE(CSourceIni(m_szPath).RememberedAddrs(), QStringList());

        // An invalid address is refused before it can replace the stored default.
        QVERIFY(!ini.SaveDefault(QStringLiteral("1.2.3")));
        QCOMPARE(CSourceIni(m_szPath).DefaultAddr(), QStringLiteral("192.168.1.10"));
    }

    void appendingAfterNineWritesAddr10AndCountsTen()
    {
        QByteArray text = "[Source]\nDefAddr=16777343\nAddrNum=9\n";
        // Entry i holds 10.0.0.i, since i goes into the top byte and 10 into the lowest: i = 1
        // gives 16777226. The key numbers are padded to two digits.
        for (int i = 1; i <= 9; ++i)
            text += QByteArray("Addr0") + QByteArray::number(i) + "=" + QByteArray::number(i * 16777216 + 10) + "\n";
        WriteAll(m_szPath, text);

        QVERIFY(CSourceIni(m_szPath).AppendAddr(QStringLiteral("10.0.0.200")));
        const CSourceIni ini(m_szPath);
        QCOMPARE(ini.AddrNum(), 10);
        const QStringList addrs = ini.RememberedAddrs();
        QCOMPARE(addrs.size(), 10);
        QCOMPARE(addrs.first(), QStringLiteral("10.0.0.1"));
        QCOMPARE(addrs.last(), QStringLiteral("10.0.0.200"));
        // The tenth key takes its two digits without further padding, and its value is negative
        // because the last byte is 200.
        QVERIFY(Lines(m_szPath).contains(QStringLiteral("Addr10=-939524086")));
        QCOMPARE(ini.DefaultAddr(), QStringLiteral("127.0.0.1"));

        // The same address again is appended again.
        QVERIFY(CSourceIni(m_szPath).AppendAddr(QStringLiteral("10.0.0.200")));
        // Skips the first nine entries, leaving the tenth and eleventh.
        QCOMPARE(CSourceIni(m_szPath).RememberedAddrs().mid(9),
                 (QStringList{QStringLiteral("10.0.0.200"), QStringLiteral("10.0.0.200")}));
    }

    void aFileWrittenOnTheOtherPlatformReads()
    {
        // Mixes CRLF, a comment line, blanks around the equals sign and a foreign section. If
        // sections were ignored, the DefAddr=1 under [Other] could be taken for the default and
        // read as 1.0.0.0.
        WriteAll(m_szPath, "; remembered sources\r\n"
                           "[Other]\r\nDefAddr=1\r\n"
                           "[Source]\r\n"
                           "DefAddr = -939524086\r\n"
                           "AddrNum = 5\r\n"
                           "Addr01=167880896\r\n"
                           "Addr02=0\r\n"
                           "Addr03=not a number\r\n"
                           "Addr04=16777343\r\n"
                           "Addr05=167880896\r\n"
                           "Addr06=16777343\r\n");
        const CSourceIni ini(m_szPath);
        QCOMPARE(ini.DefaultAddr(), QStringLiteral("10.0.0.200"));
        // Empty and unreadable entries are skipped, duplicates kept, and nothing past AddrNum.
        QCOMPARE(ini.RememberedAddrs(), (QStringList{QStringLiteral("192.168.1.10"), QStringLiteral("127.0.0.1"),
                                                     QStringLiteral("192.168.1.10")}));
    }

    void aDamagedCountNeitherHangsNorLosesNewAddresses()
    {
        WriteAll(m_szPath, "[Source]\nAddrNum=2147483647\nAddr01=16777343\nAddr1=167880896\n");
        QElapsedTimer t;
        t.start();
        QCOMPARE(CSourceIni(m_szPath).RememberedAddrs(), QStringList{QStringLiteral("127.0.0.1")});
        // Walking all two billion possible keys would take far longer, so the time limit shows
        // that the count does not drive the reading.
        QVERIFY(t.elapsed() < 2000);
        // The next count would overflow a 32-bit integer, so the append has to report failure.
        QVERIFY(!CSourceIni(m_szPath).AppendAddr(QStringLiteral("127.0.0.2")));

        // A negative count is treated as zero: the append then fills the first entry and stores a
        // count of 1, not -3.
        WriteAll(m_szPath, "[Source]\nAddrNum=-4\n");
        QCOMPARE(CSourceIni(m_szPath).RememberedAddrs(), QStringList());
        QVERIFY(CSourceIni(m_szPath).AppendAddr(QStringLiteral("127.0.0.2")));
        QCOMPARE(CSourceIni(m_szPath).AddrNum(), 1);
        QCOMPARE(CSourceIni(m_szPath).RememberedAddrs(), QStringList{QStringLiteral("127.0.0.2")});
    }

    // The listing includes hidden files, so a leftover temporary file would show. It has to come
    // before the blocker file is created, which would otherwise appear in it.
    void aWriteReplacesTheFileWholeOrReportsFailure()
    {
        QVERIFY(CSourceIni(m_szPath).AppendAddr(QStringLiteral("127.0.0.1")));
        QVERIFY(CSourceIni(m_szPath).SaveDefault(QStringLiteral("127.0.0.1")));
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Source.ini")});

        // A folder that cannot exist (its parent is a file): the save reports failure.
        const QString szBlocker = m_dir.filePath(QStringLiteral("blocker"));
        WriteAll(szBlocker, "x");
        CSourceIni bad(szBlocker + QStringLiteral("/Source.ini"));
        QVERIFY(!bad.SaveDefault(QStringLiteral("127.0.0.1")));
        QVERIFY(!bad.AppendAddr(QStringLiteral("127.0.0.1")));
        // The failed saves must not have touched the file that stands in the folder's place.
        QCOMPARE(ReadAll(szBlocker), QStringLiteral("x"));
    }
};

// Runs on a QCoreApplication, so no display is needed; a case that created a widget would not work
// under this main.
QTEST_GUILESS_MAIN(SourceIniTest)
#include "SourceIniTest.moc"
