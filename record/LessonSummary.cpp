#include "record/LessonSummary.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QString Str(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

int Int(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toInt();
}

} // namespace

CLessonSummariser::CLessonSummariser(LessonSummary& s) : m_s(s) {}

void CLessonSummariser::Add(const JournalEvent& e)
{
    const QJsonObject& o = e.fields;
    const QDateTime at = QDateTime::fromString(Str(o, "t"), Qt::ISODateWithMs);
    if (!at.isValid())
        return;
    if (e.nSegment != m_nSegment) {
        // The console stopped without its stop sequence and started again: nobody is
        // known to have stayed in between; the new student list says who is there.
        CloseAll(m_last);
        m_nSegment = e.nSegment;
    }
    if (!m_s.begun.isValid())
        m_s.begun = at;
    m_last = at;
    m_s.bEnded = false;
    ++m_s.nEvents;

    const QString ev = Str(o, "ev");
    if (ev == QLatin1String("lesson")) {
        m_s.szCourse = Str(o, "course");
        m_s.szTeacher = Str(o, "teacher");
        m_s.szTeacherId = Str(o, "teacherId");
        m_s.szLiveId = Str(o, "liveId");
        m_s.szStartTime = Str(o, "start");
        m_s.szStopTime = Str(o, "stop");
    } else if (ev == QLatin1String("list")) {
        // The course server's list is everyone in the lesson: whoever it leaves out
        // has gone (a leave lost while a link was down).
        const QJsonArray ids = o.value(QLatin1String("ids")).toArray();
        for (const LessonSummary::Member& m : m_s.members) {
            const bool bListed = std::any_of(ids.begin(), ids.end(), [&m](const QJsonValue& v) {
                return v.toString().compare(m.szId, Qt::CaseInsensitive) == 0;
            });
            if (m.bPresent && !bListed)
                Leave(m.szId, at);
        }
        for (const QJsonValue& v : ids)
            Join(v.toString(), at);
    } else if (ev == QLatin1String("join")) {
        Join(Str(o, "id"), at);
    } else if (ev == QLatin1String("leave")) {
        Leave(Str(o, "id"), at);
    } else if (ev == QLatin1String("name")) {
        if (!Str(o, "id").isEmpty())
            m_s.names[Str(o, "id")] = Str(o, "name");
    } else if (ev == QLatin1String("chat") || ev == QLatin1String("notice")) {
        AddLine(ev == QLatin1String("chat") ? LessonSummary::Line::Chat : LessonSummary::Line::Notice, o, at)
            .szText = Str(o, "text");
    } else if (ev == QLatin1String("picture")) {
        AddLine(LessonSummary::Line::Picture, o, at).szFile = Str(o, "file");
    } else if (ev == QLatin1String("emoticon") || ev == QLatin1String("flower")) {
        const bool bFlower = ev == QLatin1String("flower");
        AddLine(bFlower ? LessonSummary::Line::Flower : LessonSummary::Line::Emoticon, o, at).n =
            Int(o, bFlower ? "count" : "emoticon");
    } else if (ev == QLatin1String("mute")) {
        AddLine(LessonSummary::Line::Mute, o, at).n = o.value(QLatin1String("muted")).toBool() ? 1 : 0;
    } else if (ev == QLatin1String("muteAll")) {
        AddLine(LessonSummary::Line::MuteAll, o, at).n = o.value(QLatin1String("muted")).toBool() ? 1 : 0;
    } else if (ev == QLatin1String("link")) {
        AddLine(LessonSummary::Line::Link, o, at).szText =
            Str(o, "link") + QLatin1Char(' ') + Str(o, "phase");
    } else if (ev == QLatin1String("rollCall")) {
        LessonSummary::RollCall r;
        r.nNumber = Int(o, "number");
        r.nNamedId = Int(o, "namedId");
        r.nExpected = Int(o, "expected");
        r.at = at;
        for (const LessonSummary::Member& m : m_s.members)
            if (m.bPresent)
                r.presentIds.push_back(m.szId);
        m_s.rollCalls.push_back(std::move(r));
    } else if (ev == QLatin1String("rollCallResult")) {
        for (auto it = m_s.rollCalls.rbegin(); it != m_s.rollCalls.rend(); ++it) {
            if (it->nNamedId == Int(o, "namedId") && !it->bDone) {
                it->bDone = true;
                it->bOk = o.value(QLatin1String("ok")).toBool();
                it->nAnswers = Int(o, "answers");
                it->nExpected = Int(o, "expected");
                break;
            }
        }
    } else if (ev == QLatin1String("assign")) {
        LessonSummary::Homework h;
        h.szId = Str(o, "hw");
        h.szText = Str(o, "text");
        h.nMembers = Int(o, "members");
        h.assigned = at;
        m_s.homework.push_back(std::move(h));
    } else if (ev == QLatin1String("stats")) {
        for (auto it = m_s.homework.rbegin(); it != m_s.homework.rend(); ++it) {
            if (it->szId == Str(o, "hw")) {
                it->bHasStats = true;
                it->nMembers = Int(o, "members");
                it->nRight = Int(o, "right");
                it->nWrong = Int(o, "wrong");
                it->statsAt = at;
                break;
            }
        }
    } else if (ev == QLatin1String("end")) {
        m_s.bEnded = true;
    }
}

void CLessonSummariser::Finish(const JournalStats& stats)
{
    m_s.nSegments = stats.nSegments;
    m_s.nDamagedLines = stats.nDamagedLines;
    m_s.bCut = stats.bCut;
    m_s.ended = m_last;
    // Present at the end: counted to the end, with no last leave.
    for (LessonSummary::Member& m : m_s.members) {
        if (m.bPresent) {
            m.iPresentMs += m.since.msecsTo(m_last);
            m.lastLeave = QDateTime();
        }
    }
}

// Students only: the teacher's own ID appears in the course server's lists too.
bool CLessonSummariser::IsTeacher(const QString& szId) const
{
    return !m_s.szTeacherId.isEmpty() && szId.compare(m_s.szTeacherId, Qt::CaseInsensitive) == 0;
}

LessonSummary::Member* CLessonSummariser::Find(const QString& szId)
{
    for (LessonSummary::Member& m : m_s.members)
        if (m.szId.compare(szId, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

void CLessonSummariser::Join(const QString& szId, const QDateTime& at)
{
    if (szId.isEmpty() || IsTeacher(szId))
        return;
    LessonSummary::Member* m = Find(szId);
    if (!m) {
        m_s.members.push_back({});
        m = &m_s.members.back();
        m->szId = szId;
        m->firstJoin = at;
    }
    if (!m->bPresent) {
        m->bPresent = true;
        m->since = at;
    }
}

void CLessonSummariser::Leave(const QString& szId, const QDateTime& at)
{
    LessonSummary::Member* m = Find(szId);
    if (!m || !m->bPresent)
        return;
    m->bPresent = false;
    m->iPresentMs += m->since.msecsTo(at);
    m->lastLeave = at;
}

void CLessonSummariser::CloseAll(const QDateTime& at)
{
    for (LessonSummary::Member& m : m_s.members) {
        if (m.bPresent)
            Leave(m.szId, at);
    }
}

LessonSummary::Line& CLessonSummariser::AddLine(LessonSummary::Line::Kind kind, const QJsonObject& o,
                                                const QDateTime& at)
{
    LessonSummary::Line line;
    line.kind = kind;
    line.at = at;
    line.szSenderId = Str(o, "id");
    line.bTeacher = o.value(QLatin1String("teacher")).toBool();
    m_s.lines.push_back(std::move(line));
    return m_s.lines.back();
}

QString LessonSummary::NameOf(const QString& szId) const
{
    const QString name = names.value(szId);
    return name.isEmpty() ? szId : name;
}

qint64 LessonSummary::DurationMs() const
{
    return begun.isValid() && ended.isValid() ? begun.msecsTo(ended) : 0;
}

LessonSummary SummariseLesson(const JournalContents& contents)
{
    LessonSummary s;
    CLessonSummariser summariser(s);
    for (const JournalEvent& e : contents.events)
        summariser.Add(e);
    summariser.Finish(contents);
    return s;
}
