/*
 * Records a lesson as numbered, timestamped JSON lines in a folder of its own and has the report
 * made from them. BeginLesson picks the folder, opens a segment and starts a thread that tends to
 * older lessons; after that the event methods go through Add or AddPicture to the journal writer.
 * EndLessonWork detaches the writer and that thread under the lock and returns the slow rest as a
 * function. m_lock covers the state shared by all of these, and events that arrive outside an
 * active lesson are dropped silently.
 */
#include "record/LessonRecord.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/Log.h"
#include "record/JournalReader.h"
#include "record/LessonReport.h"
#include "record/RecordDir.h"
#include "record/RecordFiles.h"
#include "record/Thumbnail.h"

#include <algorithm>
#include <unistd.h>

namespace {

// Lessons of one live ID on one day before the console gives up looking for a name.
constexpr int kMaxFoldersPerDay = 1000;

std::mutex g_instanceLock; // guards g_pInstance
CLessonRecord* g_pInstance = nullptr;

// Compact JSON escapes line breaks inside strings, so a chat text of two lines still takes one
// journal line. The writer adds the newline.
QByteArray Line(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString LocalStamp()
{
    // The offset is made explicit because Qt prints plain local time without one, and a reader in
    // another time zone could not place it. This gives the 29-character form that ParseStamp takes
    // by its fast path.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The picture's own format, for the file's name; never the sender's word for it.
const char* PictureSuffix(const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith("\xFF\xD8\xFF"))
        return "jpg";
    if (data.startsWith("GIF8"))
        return "gif";
    // Empty data and data too short for a signature end up here too.
    return "bin";
}

} // namespace

CLessonRecord* CLessonRecord::Instance()
{
    // Held while the object is created, so two threads asking at the same moment get the same one.
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_pInstance)
        g_pInstance = new CLessonRecord();
    return g_pInstance;
}

void CLessonRecord::DestroyInstance()
{
    CLessonRecord* pRecord = nullptr;
    {
        // The pointer is cleared under the lock but the object is deleted outside it: the
        // destructor waits for threads, and Instance() should not block that long. A later
        // Instance() would create a new record.
        std::lock_guard<std::mutex> guard(g_instanceLock);
        pRecord = g_pInstance;
        g_pInstance = nullptr;
    }
    delete pRecord;
}

CLessonRecord::~CLessonRecord()
{
    // Without the stop sequence the journal stays without its end: the next start
    // renders it.
    std::unique_ptr<CJournalWriter> pWriter;
    {
        // The writer is moved out under the lock and destroyed after it. Its destructor writes the
        // whole queue, and callers of Add should find the lesson inactive meanwhile rather than
        // wait.
        std::lock_guard<std::mutex> lock(m_lock);
        m_bActive = false;
        pWriter = std::move(m_pWriter);
    }
    pWriter.reset();
    // A std::thread destroyed while still joinable ends the program.
    if (m_recovery.joinable())
        m_recovery.join();
}

// Tries the day's names from 1 upwards and takes the first that is free, that has no journal yet,
// or that holds this same lesson without its end. If name 1 holds a finished lesson and name 2 an
// interrupted one of this course, 2 is returned together with its next segment number. An empty
// result means that none of the names would do. Nothing is created here; BeginLesson does that.
QString CLessonRecord::ChooseFolder(const CRecordDir& root, const LessonParams& info, int* pSegment) const
{
    static const char* const kTag = "CLessonRecord::ChooseFolder";
    const QDate today = QDate::currentDate();
    const QByteArray liveId = info.szLiveId.toUtf8();
    for (int n = 1; n <= kMaxFoldersPerDay; ++n) {
        const QString name = LessonFolderName(today, liveId, n);
        struct stat st
        {
        };
        if (!root.StatEntry(name, &st)) {
            *pSegment = 1;
            return name;
        }
        CRecordDir::Refusal why = CRecordDir::Refusal::None;
        const CRecordDir folder = root.OpenChild(name, false, &why);
        if (!folder.IsOpen()) {
            LOGE(kTag, "%s is %s, not a lesson folder of ours: the lesson goes to another name",
                 QFile::encodeName(root.FilePath(name)).constData(), CRecordDir::RefusalText(why));
            continue;
        }
        const QStringList segments = JournalSegments(folder);
        // A folder without a journal, as left by a start that failed before its first segment, is
        // used as if new.
        if (segments.isEmpty()) {
            *pSegment = 1;
            return name;
        }
        // Every segment a plain file of ours with one name: else someone else wrote it.
        const bool bOurs = std::all_of(segments.begin(), segments.end(), [&folder](const QString& segment) {
            struct stat s
            {
            };
            // A link count above 1 means that the same file is reachable under another name as
            // well.
            return folder.StatEntry(segment, &s) && S_ISREG(s.st_mode) && s.st_uid == geteuid() &&
                   s.st_nlink == 1;
        });
        if (!bOurs) {
            LOGE(kTag, "%s holds a journal that is not the console's own: the lesson goes to another name",
                 QFile::encodeName(folder.Path()).constData());
            continue;
        }
        // Continued only when it is this lesson, killed before its end.
        const SegmentInfo last = InspectSegment(folder, segments.last());
        const auto same = [&last](const char* key, const QString& value) {
            return last.lesson.value(QLatin1String(key)).toString() == value;
        };
        // The live ID, teacher and course must all match, so another course on the same live ID
        // and day gets its own folder. After segment 2 this start writes segment 3.
        if (last.bHeader && last.szLastEvent != QLatin1String("end") && same("liveId", info.szLiveId) &&
            same("teacherId", info.szTeacherId) && same("course", info.szCourse)) {
            *pSegment = SegmentNumber(segments.last()) + 1;
            return name;
        }
    }
    return QString();
}

bool CLessonRecord::BeginLesson(const QString& szRoot, const LessonParams& info, int nKeepDays)
{
    static const char* const kTag = "CLessonRecord::BeginLesson";
    std::lock_guard<std::mutex> lock(m_lock);
    // Also keeps the assignment to m_recovery below valid: assigning to a thread that is still
    // joinable ends the program, and EndLessonWork moves both out together.
    if (m_bActive || m_pWriter)
        return false;
    CRecordDir::Refusal why = CRecordDir::Refusal::None;
    // Shared because the recovery thread goes on using the root after this function has returned.
    auto pRoot = std::make_shared<CRecordDir>(CRecordDir::OpenRoot(szRoot, true, &why));
    if (!pRoot->IsOpen()) {
        LOGE(kTag, "Cannot use the lesson records' folder %s: %s", QFile::encodeName(szRoot).constData(),
             CRecordDir::RefusalText(why));
        return false;
    }
    int nSegment = 1;
    const QString name = ChooseFolder(*pRoot, info, &nSegment);
    auto pFolder =
        name.isEmpty() ? nullptr : std::make_shared<CRecordDir>(pRoot->OpenChild(name, true, &why));
    auto pWriter = std::make_unique<CJournalWriter>();
    // The members are set only after the folder and the file are open, so a failed start leaves
    // the record as it was and can be tried again.
    if (!pFolder || !pFolder->IsOpen() || !pWriter->Open(pFolder, SegmentFileName(nSegment))) {
        LOGE(kTag, "Cannot start the lesson record in %s",
             QFile::encodeName(name.isEmpty() ? pRoot->Path() : pRoot->FilePath(name)).constData());
        return false;
    }
    m_szRoot = pRoot->Path();
    m_szFolder = pFolder->Path();
    m_pFolder = pFolder;
    m_nSegment = nSegment;
    // Numbers start over in each segment, so an event is identified by its segment and n together.
    m_nSeq = 0;
    m_pWriter = std::move(pWriter);
    m_bActive = true;
    LOGI(kTag, "Lesson record: %s, segment %d", QFile::encodeName(m_szFolder).constData(), nSegment);

    // The header has to be the first line, with the lesson event right behind it: InspectSegment
    // looks for them in that order. Both are queued under the lock, so no other event can get
    // between them.
    m_pWriter->Append(Line({{QStringLiteral("journal"), QLatin1String(kJournalKind)},
                            {QStringLiteral("v"), kJournalVersion},
                            {QStringLiteral("segment"), nSegment},
                            {QStringLiteral("t"), LocalStamp()}}));
    m_recovery = std::thread([pRoot, exclude = name, nKeepDays] {
        QElapsedTimer timer;
        timer.start();
        // Old lessons go first, so no report is made for a folder about to be removed. The current
        // folder is excluded from both steps, because its journal is being written.
        RemoveOldLessons(*pRoot, nKeepDays, QDate::currentDate(), exclude);
        int n = 0;
        for (const QString& pending : PendingLessonFolders(*pRoot, exclude)) {
            const CRecordDir folder = pRoot->OpenChild(pending, false);
            folder.RemoveLeftTemporaries();
            const ReportResult r = RenderLessonReport(folder);
            ++n;
            if (r.bOk)
                LOGI("CLessonRecord::Recover",
                     "Report of an unfinished lesson: %s (%d events, %d damaged lines)",
                     QFile::encodeName(r.szHtmlPath).constData(), r.nEvents, r.nDamagedLines);
            else
                LOGW("CLessonRecord::Recover", "No report for %s: %s",
                     QFile::encodeName(folder.Path()).constData(), r.szError.toUtf8().constData());
        }
        LOGI("CLessonRecord::Recover", "%d unfinished lessons looked at in %lld ms", n,
             static_cast<long long>(timer.elapsed()));
    });
    // Outside Add: the lock is held already.
    QJsonObject lesson{{QStringLiteral("ev"), QStringLiteral("lesson")},
                       {QStringLiteral("course"), info.szCourse},
                       {QStringLiteral("teacher"), info.szTeacher},
                       {QStringLiteral("teacherId"), info.szTeacherId},
                       {QStringLiteral("liveId"), info.szLiveId},
                       {QStringLiteral("start"), info.szStartTime},
                       {QStringLiteral("stop"), info.szStopTime},
                       {QStringLiteral("n"), ++m_nSeq},
                       {QStringLiteral("t"), LocalStamp()}};
    // Repeated in each segment, since a later start reads the lesson's identity from the last
    // segment alone.
    m_pWriter->Append(Line(lesson));
    if (nSegment > 1) {
        // The lesson this start continues ended without its report: it is made at once
        // (and again at the end), behind the lines already queued.
        m_pWriter->Post([pFolder] {
            // Posted to the writer thread, where no picture or thumbnail can be half written at
            // the same time: such files are made on that thread too.
            pFolder->RemoveLeftTemporaries(); // a kill mid-write
            RenderLessonReport(*pFolder);
        });
    }
    return true;
}

void CLessonRecord::EndLesson()
{
    // The work is empty when no lesson was active, and calling an empty std::function would throw.
    if (const std::function<void()> rest = EndLessonWork())
        rest();
}

// Does the quick part at once, so that the caller can run the returned rest on another thread. As
// soon as this returns, events are ignored and a new lesson may begin, even if the rest has not
// run yet.
std::function<void()> CLessonRecord::EndLessonWork()
{
    // Shared rather than unique because std::function requires its target to be copyable. If the
    // rest is dropped without being run, the writer's destructor still closes the journal, but no
    // report is made.
    std::shared_ptr<CJournalWriter> pWriter;
    // Joined also when the rest is never run.
    std::shared_ptr<std::thread> pRecovery(new std::thread, [](std::thread* pThread) {
        if (pThread->joinable())
            pThread->join();
        delete pThread;
    });
    std::shared_ptr<const CRecordDir> pFolder;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_bActive)
            return {};
        // Queued before the lesson becomes inactive and under the same lock, so it is the last
        // event of the segment. ChooseFolder takes its absence to mean that the lesson was cut
        // short.
        m_pWriter->Append(Line({{QStringLiteral("ev"), QStringLiteral("end")},
                                {QStringLiteral("n"), ++m_nSeq},
                                {QStringLiteral("t"), LocalStamp()}}));
        m_bActive = false;
        pWriter = std::move(m_pWriter);
        *pRecovery = std::move(m_recovery);
        pFolder = m_pFolder;
    }
    return [pWriter, pRecovery, pFolder] {
        QElapsedTimer timer;
        timer.start();
        // Closing comes before the report: it waits until the end event and the pending thumbnails
        // are written, and the report is made from those files.
        pWriter->Close();
        if (pRecovery->joinable())
            pRecovery->join();
        const ReportResult r = RenderLessonReport(*pFolder);
        if (r.bOk)
            LOGI("CLessonRecord::EndLesson", "Lesson report: %s (%d events) in %lld ms",
                 QFile::encodeName(r.szHtmlPath).constData(), r.nEvents, static_cast<long long>(timer.elapsed()));
        else
            LOGE("CLessonRecord::EndLesson", "No lesson report: %s", r.szError.toUtf8().constData());
    };
}

bool CLessonRecord::IsActive() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bActive;
}

// Keeps the last lesson's folder after its end; it is empty until a lesson has started.
QString CLessonRecord::Folder() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_szFolder;
}

QString CLessonRecord::Root() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_szRoot;
}

void CLessonRecord::Add(QJsonObject event)
{
    // Number, time and place in the queue are settled under one lock, so the lines reach the file
    // in the order of n.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bActive)
        return;
    // The number is used up even if the writer refuses the line: with 8 refused, the journal goes
    // from 7 to 9. An "n" or "t" already in the event is replaced.
    event.insert(QStringLiteral("n"), ++m_nSeq);
    event.insert(QStringLiteral("t"), LocalStamp());
    m_pWriter->Append(Line(event));
}

// Written as one event holding the whole list, not as a join for each ID.
void CLessonRecord::StudentList(const std::vector<QString>& ids)
{
    QJsonArray array;
    for (const QString& id : ids)
        array.append(id);
    Add({{QStringLiteral("ev"), QStringLiteral("list")}, {QStringLiteral("ids"), array}});
}

void CLessonRecord::Joined(const QString& szId)
{
    Add({{QStringLiteral("ev"), QStringLiteral("join")}, {QStringLiteral("id"), szId}});
}

void CLessonRecord::Left(const QString& szId)
{
    Add({{QStringLiteral("ev"), QStringLiteral("leave")}, {QStringLiteral("id"), szId}});
}

void CLessonRecord::Chat(const QString& szId, const QString& szText)
{
    Add({{QStringLiteral("ev"), QStringLiteral("chat")},
         {QStringLiteral("id"), szId},
         {QStringLiteral("text"), szText}});
}

// The data is stored as it came; only its first bytes are looked at, to choose the suffix.
void CLessonRecord::Picture(const QString& szId, const QByteArray& data)
{
    AddPicture({{QStringLiteral("id"), szId}}, data);
}

// The teacher's events carry "teacher": true in place of an "id", here and in TeacherChat and
// Notice.
void CLessonRecord::TeacherPicture(const QByteArray& data)
{
    AddPicture({{QStringLiteral("teacher"), true}}, data);
}

// Does what Add does, but needs the number earlier, for the file name; calling Add from here would
// lock m_lock twice.
void CLessonRecord::AddPicture(QJsonObject event, const QByteArray& data)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bActive)
        return;
    const int n = ++m_nSeq;
    // The 15th event of segment 2, a PNG, is stored as picture-2-15.png. The segment is part of
    // the name because n starts over in each one, and a continued lesson would otherwise reuse
    // names in the same folder.
    const QString file =
        QStringLiteral("picture-%1-%2.%3").arg(m_nSegment).arg(n).arg(QLatin1String(PictureSuffix(data)));
    event.insert(QStringLiteral("ev"), QStringLiteral("picture"));
    event.insert(QStringLiteral("file"), file);
    event.insert(QStringLiteral("bytes"), static_cast<qint64>(data.size()));
    event.insert(QStringLiteral("n"), n);
    event.insert(QStringLiteral("t"), LocalStamp());
    // The report's thumbnail is made now, off the window's thread, so that the lesson's
    // end does not wait on decoding every picture of the lesson.
    m_pWriter->AppendWithFile(file, data, Line(event), [file](const CRecordDir& folder, const QByteArray& picture) {
        // Runs on the writer thread after the picture and its line are written, and not at all if
        // the picture could not be stored. When no thumbnail can be made, the picture simply has
        // none.
        if (const std::optional<ReportThumbnail> thumbnail = MakeThumbnail(picture))
            folder.WriteWhole(ThumbnailFileName(file), thumbnail->bytes);
    });
}

void CLessonRecord::Emoticon(const QString& szId, int nEmoticon)
{
    Add({{QStringLiteral("ev"), QStringLiteral("emoticon")},
         {QStringLiteral("id"), szId},
         {QStringLiteral("emoticon"), nEmoticon}});
}

void CLessonRecord::Flower(const QString& szId, int nCount)
{
    Add({{QStringLiteral("ev"), QStringLiteral("flower")},
         {QStringLiteral("id"), szId},
         {QStringLiteral("count"), nCount}});
}

// Join and list events hold only IDs, so names reach the journal through this separate event.
void CLessonRecord::MemberName(const QString& szId, const QString& szName)
{
    Add({{QStringLiteral("ev"), QStringLiteral("name")},
         {QStringLiteral("id"), szId},
         {QStringLiteral("name"), szName}});
}

// Uses the same "chat" type as a student's message; a reader tells them apart by the "teacher"
// field.
void CLessonRecord::TeacherChat(const QString& szText)
{
    Add({{QStringLiteral("ev"), QStringLiteral("chat")},
         {QStringLiteral("teacher"), true},
         {QStringLiteral("text"), szText}});
}

void CLessonRecord::Notice(const QString& szText)
{
    Add({{QStringLiteral("ev"), QStringLiteral("notice")},
         {QStringLiteral("teacher"), true},
         {QStringLiteral("text"), szText}});
}

void CLessonRecord::Mute(const QString& szId, bool bMuted)
{
    Add({{QStringLiteral("ev"), QStringLiteral("mute")},
         {QStringLiteral("id"), szId},
         {QStringLiteral("muted"), bMuted}});
}

void CLessonRecord::MuteAll(bool bMuted)
{
    Add({{QStringLiteral("ev"), QStringLiteral("muteAll")}, {QStringLiteral("muted"), bMuted}});
}

void CLessonRecord::RollCall(int nNamedId, int nNumber, int nExpected)
{
    Add({{QStringLiteral("ev"), QStringLiteral("rollCall")},
         {QStringLiteral("namedId"), nNamedId},
         {QStringLiteral("number"), nNumber},
         {QStringLiteral("expected"), nExpected}});
}

// Repeats the namedId and number of the RollCall event, so that a reader can match result and
// call.
void CLessonRecord::RollCallResult(int nNamedId, int nNumber, bool bOk, int nAnswers, int nExpected)
{
    Add({{QStringLiteral("ev"), QStringLiteral("rollCallResult")},
         {QStringLiteral("namedId"), nNamedId},
         {QStringLiteral("number"), nNumber},
         {QStringLiteral("ok"), bOk},
         {QStringLiteral("answers"), nAnswers},
         {QStringLiteral("expected"), nExpected}});
}

// The "hw" value ties this event to the stats and question events of the same homework.
void CLessonRecord::Assigned(const QString& szHomeWorkId, const QString& szText, int nMembers)
{
    Add({{QStringLiteral("ev"), QStringLiteral("assign")},
         {QStringLiteral("hw"), szHomeWorkId},
         {QStringLiteral("text"), szText},
         {QStringLiteral("members"), nMembers}});
}

void CLessonRecord::HomeworkStats(const QString& szHomeWorkId, int nMembers, int nRight, int nWrong)
{
    Add({{QStringLiteral("ev"), QStringLiteral("stats")},
         {QStringLiteral("hw"), szHomeWorkId},
         {QStringLiteral("members"), nMembers},
         {QStringLiteral("right"), nRight},
         {QStringLiteral("wrong"), nWrong}});
}

// Both lists are written in the order given. The keys go out as plain numbers without being
// checked against the options.
void CLessonRecord::HomeworkDetail(const QString& szHomeWorkId, const QString& szText,
                                   const std::vector<QString>& options, const std::vector<int>& keys)
{
    QJsonArray optionArray, keyArray;
    for (const QString& option : options)
        optionArray.append(option);
    for (int key : keys)
        keyArray.append(key);
    Add({{QStringLiteral("ev"), QStringLiteral("question")}, {QStringLiteral("hw"), szHomeWorkId},
         {QStringLiteral("text"), szText}, {QStringLiteral("options"), optionArray},
         {QStringLiteral("answer"), keyArray}});
}

void CLessonRecord::Link(const QString& szLink, const QString& szPhase, int nAttempt)
{
    Add({{QStringLiteral("ev"), QStringLiteral("link")},
         {QStringLiteral("link"), szLink},
         {QStringLiteral("phase"), szPhase},
         {QStringLiteral("attempt"), nAttempt}});
}

// With a lesson active, done runs later on the writer thread, so it must not touch window objects
// directly. Otherwise it runs at once on the caller's thread with an empty string, which is also
// what a failed report gives.
void CLessonRecord::RenderNow(std::function<void(const QString&)> done)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_bActive) {
            // Posted behind the lines already queued, so the report includes the events recorded
            // up to this call. Tasks are not subject to the queue's limit, and done is called even
            // if the lesson ends before its turn.
            m_pWriter->Post([pFolder = m_pFolder, done = std::move(done)] {
                const ReportResult r = RenderLessonReport(*pFolder);
                done(r.bOk ? r.szHtmlPath : QString());
            });
            return;
        }
    }
    // Called after the lock is released, so that done may itself call methods of this record.
    done(QString());
}
