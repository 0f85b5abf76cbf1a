#pragma once
// A lesson as its journal tells it, folded into what the report shows: the header,
// attendance with every stay of each student and what each sent, the links' outages,
// the roll calls, the questions assigned with their answers and statistics, and the
// chat in order. Events are folded as they are read, so a long journal is never held.

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <algorithm>
#include <map>
#include <vector>

#include "record/JournalReader.h"

struct LessonSummary {
    // The lesson's parameters as the console was started with them.
    QString szCourse, szTeacher, szTeacherId, szLiveId, szStartTime, szStopTime;
    QDateTime begun;     // the first event
    QDateTime ended;     // the end event, or the last event when the lesson did not end
    bool bEnded = false; // the stop sequence ran (in the last segment)
    int nSegments = 0;   // console starts that wrote to this lesson
    int nEvents = 0;
    int nDamagedLines = 0;
    bool bCut = false;  // the journal was longer than a report reads
    int nDropped = 0;   // events the writer could not queue

    // One stay in the lesson, from a join (or a list naming the student) to a leave.
    struct Stay {
        QDateTime from;
        QDateTime to; // invalid: still there when the record ends
    };
    struct Member {
        QString szId;
        QDateTime firstJoin;
        QDateTime lastLeave; // invalid while present at the end
        qint64 iPresentMs = 0;
        bool bPresent = false; // in the lesson; at the end: there when the record ends
        std::vector<Stay> stays;
        int nChats = 0, nEmoticons = 0, nFlowers = 0, nPictures = 0;
    };
    std::vector<Member> members;  // students in the order they first appeared
    QMap<QString, QString> names; // ID -> the last name the member list gave

    // A link away, from its loss to its return.
    struct Outage {
        QString szLink; // "course", "live", "room"
        QDateTime from, to;
        bool bBack = false; // it came back (else the record ended, or the console stopped, first)
    };
    std::vector<Outage> outages;

    struct RollCall {
        int nNumber = 0;
        int nNamedId = 0;
        QDateTime at;
        int nExpected = 0;
        bool bDone = false, bOk = false;
        int nAnswers = 0;
        std::vector<QString> presentIds; // students in the lesson when it started
        bool Had(const QString& szId) const
        {
            return std::find(presentIds.begin(), presentIds.end(), szId) != presentIds.end();
        }
    };
    std::vector<RollCall> rollCalls;

    struct Homework {
        QString szId, szText;
        QDateTime assigned;
        int nMembers = 0;
        bool bHasStats = false;
        int nRight = 0, nWrong = 0;
        QDateTime statsAt;
        // The options (their texts, empty when one has none) and which are right, once
        // the question's details came.
        bool bHasAnswer = false;
        std::vector<QString> options;
        std::vector<int> keys; // 0-based indices into options
    };
    std::vector<Homework> homework;

    // One line of the chat and of the lesson's other happenings, in order.
    struct Line {
        enum Kind { Chat, Picture, Emoticon, Flower, Notice, Mute, MuteAll } kind = Chat;
        QDateTime at;
        QString szSenderId; // empty for the teacher
        bool bTeacher = false;
        QString szText; // chat and notice text
        QString szFile; // picture: the file beside the journal
        int n = 0;      // emoticon number, flower count; mute: 1 muted, 0 not
    };
    std::vector<Line> lines;

    // The member's name, or the ID when no name came.
    QString NameOf(const QString& szId) const;
    qint64 DurationMs() const;
};

// Folds a journal's events, as they are read, into a summary.
class CLessonSummariser
{
public:
    explicit CLessonSummariser(LessonSummary& s);
    void Add(const JournalEvent& e);
    void Finish(const JournalStats& stats);

private:
    bool IsTeacher(const QString& szId) const;
    LessonSummary::Member* Find(const QString& szId);
    void Join(const QString& szId, const QDateTime& at);
    void Leave(LessonSummary::Member& m, const QDateTime& at);
    void CloseAll(const QDateTime& at);
    void LinkPhase(const QString& szLink, const QString& szPhase, const QDateTime& at);
    void CloseLinks(const QDateTime& at);
    LessonSummary::Homework* FindHomework(const QString& szId);
    LessonSummary::Line& AddLine(LessonSummary::Line::Kind kind, const QJsonObject& o, const QDateTime& at);

    LessonSummary& m_s;
    QDateTime m_last;
    int m_nSegment = 0;
    QHash<QString, size_t> m_index;               // lower-cased ID -> index into members
    std::map<QString, LessonSummary::Outage> m_away; // links away now, by name
    // Question details that came before the question was assigned, by ID.
    std::map<QString, LessonSummary::Homework> m_details;
};

LessonSummary SummariseLesson(const JournalContents& contents);
