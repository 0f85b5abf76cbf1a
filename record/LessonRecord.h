#pragma once
// The lesson record: every event of the lesson, as the console sees it, appended with
// its local time to the lesson's journal, and the report made from it at the end.
// One process-wide object; the window's hooks call it from the GUI thread and the
// pages' inquiry threads. Until BeginLesson succeeds (the setting is off, the folder
// cannot be made, or a test never begins one) every call does nothing.
//
// Folder: <root>/<local date>_<reduced live ID>-<hash of the ID>/. A console started
// again the same day for a lesson whose folder has no end (a crash, a kill) continues
// that folder with a new journal segment, when its journal names the same live ID,
// teacher and course; any other lesson gets "..._2", "..._3" and so on, and so does a
// name under which stands a link, a plain file or another user's folder. Journal
// format: docs/lesson-record.md.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "record/JournalWriter.h"

class CRecordDir;
class QJsonObject;

struct LessonParams {
    QString szCourse, szTeacher, szTeacherId, szLiveId, szStartTime, szStopTime;
};

class CLessonRecord
{
public:
    static CLessonRecord* Instance();
    static void DestroyInstance();

    CLessonRecord() = default;
    ~CLessonRecord();
    CLessonRecord(const CLessonRecord&) = delete;
    CLessonRecord& operator=(const CLessonRecord&) = delete;

    // Starts the lesson's journal under szRoot and, on a thread of its own, removes the
    // lesson folders older than nKeepDays (0 keeps all) and renders the reports that
    // earlier lessons under szRoot were left without. false (nothing written) when the
    // journal cannot be made.
    bool BeginLesson(const QString& szRoot, const LessonParams& info, int nKeepDays = 0);
    // The end of the stop sequence: the end event, the journal closed, the report
    // written (it waits for the recovery). Later calls do nothing.
    void EndLesson();
    // EndLesson in two steps: the end event is queued now and the lesson no longer
    // active; what is returned does the rest (empty when no lesson runs). It uses
    // nothing of this object, so that it may run on a thread of its own.
    std::function<void()> EndLessonWork();
    bool IsActive() const;
    QString Folder() const;
    QString Root() const;

    // The course server's events (IDs as received).
    void StudentList(const std::vector<QString>& ids);
    void Joined(const QString& szId);
    void Left(const QString& szId);
    void Chat(const QString& szId, const QString& szText);
    void Picture(const QString& szId, const QByteArray& data);
    // A picture the teacher sent to the students.
    void TeacherPicture(const QByteArray& data);
    void Emoticon(const QString& szId, int nEmoticon);
    void Flower(const QString& szId, int nCount);
    // The member list's name for an ID, as its 20001 answer gave it.
    void MemberName(const QString& szId, const QString& szName);
    // What the teacher did.
    void TeacherChat(const QString& szText);
    void Notice(const QString& szText);
    void Mute(const QString& szId, bool bMuted);
    void MuteAll(bool bMuted);
    void RollCall(int nNamedId, int nNumber, int nExpected);
    void RollCallResult(int nNamedId, int nNumber, bool bOk, int nAnswers, int nExpected);
    void Assigned(const QString& szHomeWorkId, const QString& szText, int nMembers);
    void HomeworkStats(const QString& szHomeWorkId, int nMembers, int nRight, int nWrong);
    // A question's details: its options' texts (empty for one without) and the indices
    // of the right ones.
    void HomeworkDetail(const QString& szHomeWorkId, const QString& szText, const std::vector<QString>& options,
                        const std::vector<int>& keys);
    // szLink "course", "live" or "room"; szPhase "connecting", "up", "lost", "reconnecting", "idle".
    void Link(const QString& szLink, const QString& szPhase, int nAttempt);

    // Renders the report of the lesson so far on the writer thread (after every event
    // queued before) and calls done there with its path, empty when it failed.
    void RenderNow(std::function<void(const QString&)> done);

private:
    void Add(QJsonObject event);
    // A picture event with who sent it (a student's id, or the teacher), its file first.
    void AddPicture(QJsonObject event, const QByteArray& data);
    // The name of the folder under root for this lesson, and its next segment; empty
    // when none is usable.
    QString ChooseFolder(const CRecordDir& root, const LessonParams& info, int* pSegment) const;

    mutable std::mutex m_lock; // guards every field below (GUI and inquiry threads)
    bool m_bActive = false;
    QString m_szRoot;
    QString m_szFolder;
    std::shared_ptr<const CRecordDir> m_pFolder;
    int m_nSegment = 0;
    int m_nSeq = 0; // the events of this segment so far; also names its picture files
    std::unique_ptr<CJournalWriter> m_pWriter;
    std::thread m_recovery; // renders earlier lessons' missing reports; joined by EndLesson
};
