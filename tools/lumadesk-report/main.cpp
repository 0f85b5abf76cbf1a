// lumadesk-report JOURNAL: renders a lesson journal (one of the journal-N.jsonl files
// of a lesson folder, or the folder itself) to report.html and attendance.csv beside
// it, reading every segment of that folder. Exit 0 when the report was written, 2 for
// a missing or damaged journal, 1 for wrong usage.

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

#include "record/JournalReader.h"
#include "record/LessonReport.h"
#include "record/RecordFiles.h"
#include "platform/Settings.h"
#include "platform/Translation.h"

namespace {

const char kUsage[] = "usage: lumadesk-report JOURNAL\n"
                      "  JOURNAL: a lesson's journal-N.jsonl, or its folder; report.html and\n"
                      "  attendance.csv are written beside it.\n"
                      "Exit 0: written; 1: wrong usage; 2: no journal, not a lesson journal, or the\n"
                      "report could not be written.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Picture decoding for the thumbnails loads Qt's image plugins.
    QCoreApplication app(argc, argv);
    // The report in the console's language.
    InstallTranslations(QString::fromStdString(GetSettings().Language));
    const QStringList args = app.arguments();
    if (args.size() == 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() != 2 || args[1].startsWith(QLatin1Char('-'))) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const QFileInfo target(args[1]);
    if (!target.exists()) {
        std::fprintf(stderr, "lumadesk-report: %s: no such journal\n", qUtf8Printable(args[1]));
        return 2;
    }
    const QString folder = target.isDir() ? target.absoluteFilePath() : target.absolutePath();
    if (!target.isDir() && SegmentNumber(target.fileName()) == 0) {
        std::fprintf(stderr, "lumadesk-report: %s: not a journal (journal-N.jsonl)\n",
                     qUtf8Printable(args[1]));
        return 2;
    }
    const ReportResult r = RenderLessonReport(folder);
    if (!r.bOk) {
        std::fprintf(stderr, "lumadesk-report: %s\n",
                     qUtf8Printable(r.szError.isEmpty() ? QStringLiteral("damaged journal") : r.szError));
        return 2;
    }
    if (!r.szError.isEmpty())
        std::fprintf(stderr, "lumadesk-report: warning: %s\n", qUtf8Printable(r.szError));
    if (r.nDamagedLines > 0)
        std::fprintf(stderr, "lumadesk-report: %d damaged lines skipped (%d longer than %lld bytes)\n",
                     r.nDamagedLines, r.nLongLines, static_cast<long long>(kMaxLineBytes));
    if (r.bCut)
        std::fprintf(stderr, "lumadesk-report: the journal is longer than %lld MiB: the rest was not read\n",
                     static_cast<long long>(kMaxJournalBytes / (1024 * 1024)));
    std::printf("%s (%d events)\n", qUtf8Printable(r.szHtmlPath), r.nEvents);
    return 0;
}
