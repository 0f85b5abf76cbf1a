// A lesson journal from any bytes, as the start-up recovery and lumadesk-report read it:
// the bounded reader, the summary and both report files. Whatever the journal says, the
// page holds no markup of its own making beyond its own tags (no script, nothing from
// outside), the sheet keeps its byte-order mark, and the start's look at the segment
// agrees with the reader on whether it is a journal at all.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzKit.h"
#include "record/JournalReader.h"
#include "record/LessonSummary.h"
#include "record/RecordDir.h"
#include "record/ReportFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folderPath = [] {
        const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const QString path = QString::fromStdString(dir + "/journal_fuzz_" + std::to_string(getpid()));
        QDir().mkpath(path);
        return path;
    }();
    static const CRecordDir folder = CRecordDir::OpenForReading(folderPath);
    CHECK(folder.IsOpen());
    CHECK(folder.WriteWhole(QStringLiteral("journal-1.jsonl"),
                            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));

    const JournalContents contents = ReadJournal(folder);
    CHECK(contents.nSegments <= 1);
    CHECK((contents.nSegments == 0) == !contents.szError.isEmpty());
    CHECK(contents.nLongLines <= contents.nDamagedLines);
    const SegmentInfo info = InspectSegment(folder, QStringLiteral("journal-1.jsonl"));
    CHECK(info.bHeader == (contents.nSegments == 1));

    const LessonSummary summary = SummariseLesson(contents);
    for (const LessonSummary::Member& m : summary.members) {
        CHECK(!m.stays.empty());
        CHECK(m.bPresent == !m.stays.back().to.isValid());
        CHECK(m.nChats >= 0 && m.nEmoticons >= 0 && m.nFlowers >= 0 && m.nPictures >= 0);
    }
    for (const LessonSummary::Homework& h : summary.homework)
        for (int key : h.keys)
            CHECK(key >= 0 && size_t(key) < h.options.size());

    const QString html = QString::fromUtf8(FormatReportHtml(summary, folder)).toLower();
    CHECK(!html.contains(QLatin1String("<script")));
    CHECK(!html.contains(QLatin1String("src=\"http")) && !html.contains(QLatin1String("url(http")));
    CHECK(html.endsWith(QLatin1String("</html>\n")));
    CHECK(FormatAttendanceCsv(summary).startsWith("\xEF\xBB\xBF"));
    return 0;
}
