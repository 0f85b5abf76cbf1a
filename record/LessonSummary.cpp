/*
 * Folds a lesson's journal events, one at a time and in journal order, into a LessonSummary. Add
 * keeps running state between events: who is present, which links are away, the time of the last
 * event, and question details waiting for their homework. Finish, called once after the last
 * event, closes what is still open and joins those details to the homework. Order matters because
 * a stay or an outage is measured from the event that opened it to the one that closes it.
 */
#include "record/LessonSummary.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QString Str(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

// A missing field, or one that is not a whole number, reads as 0.
int Int(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toInt();
}

bool Is(const QString& ev, const char* name)
{
    return ev == QLatin1String(name);
}

} // namespace

// The summary is filled in place through this reference, so it must outlive the summariser.
CLessonSummariser::CLessonSummariser(LessonSummary& s)
    : m_s(s)
{
}

void CLessonSummariser::Add(const JournalEvent& e)
{
    const QJsonObject& o = e.fields;
    const QDateTime& at = e.at;
    // Stays, outages and lines are all placed by time, so an event without a valid one is dropped
    // before it is counted.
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
    // Set only after the segment check, which needs the time of the event before. If the last
    // event was at 10:20 and the new segment starts at 10:35, stays end at 10:20 and the gap
    // counts for nobody.
    m_last = at;
    // Any later event takes the end back, so a lesson counts as ended only if the end event was
    // its last.
    m_s.bEnded = false;
    ++m_s.nEvents;

    const QString ev = Str(o, "ev");
    if (Is(ev, "lesson")) {
        m_s.szCourse = Str(o, "course");
        m_s.szTeacher = Str(o, "teacher");
        m_s.szTeacherId = Str(o, "teacherId");
        m_s.szLiveId = Str(o, "liveId");
        m_s.szStartTime = Str(o, "start");
        m_s.szStopTime = Str(o, "stop");
    } else if (Is(ev, "list")) {
        // The course server's list is everyone in the lesson: whoever it leaves out
        // has gone (a leave lost while a link was down).
        QSet<QString> listed;
        const QJsonArray ids = o.value(QLatin1String("ids")).toArray();
        for (const QJsonValue& v : ids)
            listed.insert(v.toString().toLower());
        // With B and C present, a list of A and B ends C's stay, leaves B's running and starts one
        // for A. IDs are compared in lower case here as in the member index.
        for (LessonSummary::Member& m : m_s.members)
            if (m.bPresent && !listed.contains(m.szId.toLower()))
                Leave(m, at);
        for (const QJsonValue& v : ids)
            Join(v.toString(), at);
    } else if (Is(ev, "join")) {
        Join(Str(o, "id"), at);
    } else if (Is(ev, "leave")) {
        if (LessonSummary::Member* m = Find(Str(o, "id")))
            Leave(*m, at);
    } else if (Is(ev, "name")) {
        if (!Str(o, "id").isEmpty())
            m_s.names[Str(o, "id")] = Str(o, "name");
    } else if (Is(ev, "chat") || Is(ev, "notice")) {
        AddLine(Is(ev, "chat") ? LessonSummary::Line::Chat : LessonSummary::Line::Notice, o, at).szText =
            Str(o, "text");
    } else if (Is(ev, "picture")) {
        AddLine(LessonSummary::Line::Picture, o, at).szFile = Str(o, "file");
    } else if (Is(ev, "emoticon") || Is(ev, "flower")) {
        const bool bFlower = Is(ev, "flower");
        AddLine(bFlower ? LessonSummary::Line::Flower : LessonSummary::Line::Emoticon, o, at).n =
            Int(o, bFlower ? "count" : "emoticon");
    } else if (Is(ev, "mute")) {
        AddLine(LessonSummary::Line::Mute, o, at).n = o.value(QLatin1String("muted")).toBool() ? 1 : 0;
    } else if (Is(ev, "muteAll")) {
        AddLine(LessonSummary::Line::MuteAll, o, at).n = o.value(QLatin1String("muted")).toBool() ? 1 : 0;
    } else if (Is(ev, "link")) {
        LinkPhase(Str(o, "link"), Str(o, "phase"), at);
    } else if (Is(ev, "rollCall")) {
        LessonSummary::RollCall r;
        r.nNumber = Int(o, "number");
        r.nNamedId = Int(o, "namedId");
        r.nExpected = Int(o, "expected");
        r.at = at;
        // A snapshot: those who leave later still count as present at this roll call.
        for (const LessonSummary::Member& m : m_s.members)
            if (m.bPresent)
                r.presentIds.push_back(m.szId);
        m_s.rollCalls.push_back(std::move(r));
    } else if (Is(ev, "rollCallResult")) {
        // Searched from the newest, so that when a named ID was used again the result goes to its
        // latest open roll call. A result that matches none is ignored.
        for (auto it = m_s.rollCalls.rbegin(); it != m_s.rollCalls.rend(); ++it) {
            if (it->nNamedId == Int(o, "namedId") && !it->bDone) {
                it->bDone = true;
                it->bOk = o.value(QLatin1String("ok")).toBool();
                it->nAnswers = Int(o, "answers");
                it->nExpected = Int(o, "expected");
                break;
            }
        }
    } else if (Is(ev, "assign")) {
        LessonSummary::Homework h;
        h.szId = Str(o, "hw");
        h.szText = Str(o, "text");
        h.nMembers = Int(o, "members");
        h.assigned = at;
        m_s.homework.push_back(std::move(h));
    } else if (Is(ev, "question")) {
        // The details (text, options, the right ones) may come before or after the assignment.
        LessonSummary::Homework& d = m_details[Str(o, "hw")];
        d.bHasAnswer = true;
        d.options.clear();
        d.keys.clear();
        const QJsonArray options = o.value(QLatin1String("options")).toArray();
        for (const QJsonValue& v : options)
            d.options.push_back(v.toString());
        // Only indices into this event's options are kept: with four options, 0 to 3 pass and 4 or
        // -1 do not. The type is checked because toInt gives 0 for a non-number, which would mark
        // the first option as right.
        for (const QJsonValue& v : o.value(QLatin1String("answer")).toArray())
            if (v.isDouble() && v.toInt() >= 0 && v.toInt() < options.size())
                d.keys.push_back(v.toInt());
    } else if (Is(ev, "stats")) {
        if (LessonSummary::Homework* h = FindHomework(Str(o, "hw"))) {
            h->bHasStats = true;
            h->nMembers = Int(o, "members");
            h->nRight = Int(o, "right");
            h->nWrong = Int(o, "wrong");
            h->statsAt = at;
        }
    } else if (Is(ev, "dropped")) {
        m_s.nDropped += std::max(0, Int(o, "count"));
    } else if (Is(ev, "end")) {
        m_s.bEnded = true;
        // Only the links are closed here; members stay present until Finish, or until a further
        // segment closes them.
        CloseLinks(at);
    }
}

void CLessonSummariser::Finish(const JournalStats& stats)
{
    m_s.nSegments = stats.nSegments;
    m_s.nDamagedLines = stats.nDamagedLines;
    m_s.bCut = stats.bCut;
    m_s.ended = m_last;
    // Must come before the sort, since it adds outages. They are stored in the order they closed:
    // one from 10:05 to 10:10 lands before one from 10:00 to 10:20, and sorting by start puts that
    // right.
    CloseLinks(m_last);
    std::sort(m_s.outages.begin(), m_s.outages.end(),
              [](const LessonSummary::Outage& a, const LessonSummary::Outage& b) { return a.from < b.from; });
    // Present at the end: counted to the end, with no last leave.
    for (LessonSummary::Member& m : m_s.members) {
        if (m.bPresent) {
            // The stay itself is left open, with no end time, so a second Finish would count it
            // again. Someone who left at 10:10, came back at 10:15 and stayed to 10:45 gets 30
            // minutes added here, and the 10:10 leave is cleared.
            m.iPresentMs += m.stays.back().from.msecsTo(m_last);
            m.lastLeave = QDateTime();
        }
    }
    for (LessonSummary::Homework& h : m_s.homework) {
        const auto it = m_details.find(h.szId);
        if (it != m_details.end()) {
            h.bHasAnswer = true;
            h.options = it->second.options;
            h.keys = it->second.keys;
        }
    }
}

// Students only: the teacher's own ID appears in the course server's lists too.
bool CLessonSummariser::IsTeacher(const QString& szId) const
{
    // Without a teacher ID nobody is taken for the teacher. The ID comes from the lesson event,
    // which therefore has to precede the joins and lists.
    return !m_s.szTeacherId.isEmpty() && szId.compare(m_s.szTeacherId, Qt::CaseInsensitive) == 0;
}

LessonSummary::Member* CLessonSummariser::Find(const QString& szId)
{
    // The index holds positions in members, which stay right because members are only ever
    // appended. Do not keep the returned pointer across a Join that may add one.
    const auto it = m_index.constFind(szId.toLower());
    return it == m_index.constEnd() ? nullptr : &m_s.members[*it];
}

void CLessonSummariser::Join(const QString& szId, const QDateTime& at)
{
    if (szId.isEmpty() || IsTeacher(szId))
        return;
    LessonSummary::Member* m = Find(szId);
    if (!m) {
        // The size before the append is the new member's position: the third member gets 2.
        m_index.insert(szId.toLower(), m_s.members.size());
        m_s.members.push_back({});
        m = &m_s.members.back();
        m->szId = szId;
        m->firstJoin = at;
    }
    // A repeated join changes nothing; a return after a leave opens another stay and keeps the
    // first join time.
    if (!m->bPresent) {
        m->bPresent = true;
        m->stays.push_back({at, QDateTime()});
    }
}

void CLessonSummariser::Leave(LessonSummary::Member& m, const QDateTime& at)
{
    // Guards against a second leave counting the stay twice. A present member always has a last
    // stay, because Join sets the flag and adds the stay together.
    if (!m.bPresent)
        return;
    m.bPresent = false;
    m.stays.back().to = at;
    m.iPresentMs += m.stays.back().from.msecsTo(at);
    m.lastLeave = at;
}

void CLessonSummariser::CloseAll(const QDateTime& at)
{
    for (LessonSummary::Member& m : m_s.members)
        Leave(m, at);
    CloseLinks(at);
}

// An outage runs from a link's loss (lost, or reconnecting after a failed attempt) to
// its next "up"; the attempts in between make no lines of their own.
void CLessonSummariser::LinkPhase(const QString& szLink, const QString& szPhase, const QDateTime& at)
{
    const auto away = m_away.find(szLink);
    if (szPhase == QLatin1String("lost") || szPhase == QLatin1String("reconnecting")) {
        // The first loss sets the start: lost at 10:00, reconnecting at 10:01 and up at 10:03 make
        // one outage of three minutes. Other phases, such as connecting, change nothing.
        if (away == m_away.end())
            m_away[szLink] = {szLink, at, QDateTime(), false};
    } else if (szPhase == QLatin1String("up") || szPhase == QLatin1String("idle")) {
        if (away != m_away.end()) {
            away->second.to = at;
            // An idle link ends its outage too, but does not count as having come back.
            away->second.bBack = szPhase == QLatin1String("up");
            m_s.outages.push_back(away->second);
            m_away.erase(away);
        }
    }
}

// These outages keep bBack false, as the link was not seen to return. Clearing the map lets Finish
// call this again after an end event without storing them twice.
void CLessonSummariser::CloseLinks(const QDateTime& at)
{
    for (auto& [link, outage] : m_away) {
        outage.to = at;
        m_s.outages.push_back(outage);
    }
    m_away.clear();
}

LessonSummary::Homework* CLessonSummariser::FindHomework(const QString& szId)
{
    // The newest assignment with this ID gets the statistics.
    for (auto it = m_s.homework.rbegin(); it != m_s.homework.rend(); ++it)
        if (it->szId == szId)
            return &*it;
    return nullptr;
}

// Stores the line even when its sender is no known member; only the member's counters are skipped
// then. The caller fills in the text, file or number through the returned reference, and must do
// so before another line is added.
LessonSummary::Line& CLessonSummariser::AddLine(LessonSummary::Line::Kind kind, const QJsonObject& o,
                                                const QDateTime& at)
{
    LessonSummary::Line line;
    line.kind = kind;
    line.at = at;
    line.szSenderId = Str(o, "id");
    line.bTeacher = o.value(QLatin1String("teacher")).toBool();
    if (!line.bTeacher && kind != LessonSummary::Line::Mute) {
        if (LessonSummary::Member* m = Find(line.szSenderId)) {
            switch (kind) {
            case LessonSummary::Line::Chat:
                ++m->nChats;
                break;
            case LessonSummary::Line::Emoticon:
                ++m->nEmoticons;
                break;
            case LessonSummary::Line::Flower:
                // A negative count cannot lower the member's total.
                m->nFlowers += std::max(0, Int(o, "count"));
                break;
            case LessonSummary::Line::Picture:
                ++m->nPictures;
                break;
            default:
                break;
            }
        }
    }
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
    // Spans the first to the last event, including gaps between segments: 10:00 to 11:00 gives
    // 3600000. It is 0 until Finish has set the end.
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
