/*
 * Turns a LessonSummary into one HTML page held in memory. FormatReportHtml first gathers the
 * emoticon pictures, whose style rules go into the head, then joins the sections in page order:
 * header, attendance, timeline, roll calls, homework, chat and events. The sections build QString
 * markup and escape texts with Esc as they insert them; helpers differ in whether they return
 * plain text or finished HTML, so check which before nesting them. The chat is formatted in
 * parallel runs that read the summary, the folder and the CEmoticons object without changing them.
 */
#include "record/ReportFormat.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "platform/Settings.h"
#include "record/RecordDir.h"
#include "record/ReportThreads.h"
#include "record/Thumbnail.h"

namespace {

// Escapes <, >, & and the double quote, but not the single quote, so attributes holding such text
// have to stay in double quotes, as they are here.
QString Esc(const QString& s)
{
    return s.toHtmlEscaped();
}

QString Time(const QDateTime& at)
{
    if (!at.isValid())
        return QStringLiteral("—");
    const QTime t = at.time();
    // Writes the two digits of hour, minute and second directly, without parsing a format string;
    // this runs for each chat line. 9:05:07 gives "09:05:07".
    const char16_t text[] = {char16_t(u'0' + t.hour() / 10),   char16_t(u'0' + t.hour() % 10),   u':',
                             char16_t(u'0' + t.minute() / 10), char16_t(u'0' + t.minute() % 10), u':',
                             char16_t(u'0' + t.second() / 10), char16_t(u'0' + t.second() % 10)};
    // The array has no terminating zero, so the length 8 is passed; the cast relies on QChar being
    // a single 16-bit code unit like char16_t.
    return QString(reinterpret_cast<const QChar*>(text), 8);
}

QString DateTime(const QDateTime& at)
{
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("—");
}

QString Duration(qint64 iMs)
{
    // A negative span counts as zero and part seconds are dropped. Hours are not wrapped at 24:
    // 3725000 ms gives "1:02:05".
    const qint64 s = iMs > 0 ? iMs / 1000 : 0;
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

// A short span for a line of text: "15 s", "2 min 5 s".
QString Span(qint64 iMs)
{
    // Rounds to the nearest second before choosing the form, so 59700 ms becomes "1 min 0 s" and
    // not "60 s"; 125400 ms becomes "2 min 5 s".
    const qint64 s = (std::max<qint64>(iMs, 0) + 500) / 1000;
    if (s < 60)
        return QCoreApplication::translate("LessonReport", "%1 s").arg(s);
    return QCoreApplication::translate("LessonReport", "%1 min %2 s").arg(s / 60).arg(s % 60);
}

QString Percent(double value)
{
    // Times outside the lesson are held to its edges. QString::number writes a point as the
    // decimal separator whatever the locale, which CSS needs.
    return QString::number(std::clamp(value, 0.0, 100.0), 'f', 2);
}

// The class names are the ones the sections write into their markup, so renaming one means
// changing both places. The bar is the positioned parent that the left and width percentages of
// its "in" and "gap" pieces refer to, and it hides what would stick out at its ends.
const char kStyle[] = R"(
body{padding:0 16px;font-family:"Noto Sans CJK SC","Noto Sans SC","Microsoft YaHei","PingFang SC",sans-serif;margin:24px auto;max-width:1100px;color:#222;background:#fafafa}
h1{font-size:24px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 8px;border-bottom:2px solid #2d6db5;padding-bottom:4px}
table{border-collapse:collapse;width:100%;background:#fff}th,td{border:1px solid #d6d6d6;padding:5px 8px;text-align:left;vertical-align:top}
th{background:#eef3fa}td.n{text-align:right;font-variant-numeric:tabular-nums}
.meta td:first-child{width:140px;color:#555}.note{color:#a24b00}.muted{color:#888}.cut{color:#a24b00}
.chat .who{font-weight:bold;margin-right:6px}.chat .t{color:#888;margin-right:8px;font-variant-numeric:tabular-nums}
.chat li{list-style:none;padding:4px 0;border-bottom:1px dashed #e2e2e2}.chat ul{padding:0;margin:0}
.chat img{max-width:240px;max-height:180px;border:1px solid #ccc;margin-top:4px;display:block}
.teacher .who{color:#2d6db5}.notice{background:#fff7e0}
.emo{display:inline-block;width:24px;height:24px;vertical-align:middle;background-size:contain;background-repeat:no-repeat;margin-right:2px}
.timeline td{vertical-align:middle}.timeline td.who{width:120px;white-space:nowrap}.timeline td.stays{width:300px;font-size:13px;font-variant-numeric:tabular-nums}
.stay{white-space:nowrap}.bar{position:relative;height:14px;min-width:240px;background:#eceff3;border-radius:3px;overflow:hidden}
.bar .in{position:absolute;top:0;bottom:0;background:#4f9d69}
.bar .gap{position:absolute;top:0;bottom:0;background:#d9534f}
.axis{display:flex;justify-content:space-between;font-size:12px;color:#666;font-weight:normal;font-variant-numeric:tabular-nums}
.outage{color:#a24b00}
)";

// Gives the shown word for a link's name; an unknown name comes back as it is, unescaped, so the
// caller has to escape the result.
QString LinkName(const QString& szLink)
{
    if (szLink == QLatin1String("course"))
        return QCoreApplication::translate("LessonReport", "课堂");
    if (szLink == QLatin1String("live"))
        return QCoreApplication::translate("LessonReport", "视频");
    if (szLink == QLatin1String("room"))
        return QCoreApplication::translate("LessonReport", "中控");
    return szLink;
}

// A picture file as a data: URL, at most kMaxPictureBytes, or nothing.
std::optional<QString> DataUrl(const QString& szPath, const char* szType)
{
    QFile file(szPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 256 * 1024)
        return std::nullopt;
    return QStringLiteral("data:%1;base64,%2").arg(QLatin1String(szType), QString::fromLatin1(file.readAll().toBase64()));
}

QString EmoticonFile(int n)
{
    return QString::fromStdString(ProgramDir()) + QStringLiteral("/image/phiz/%1.gif").arg(n);
}

QString FlowerFile()
{
    return QString::fromStdString(ProgramDir()) + QStringLiteral("/image/phiz/xianhua.png");
}

// The pictures of the emoticons the lesson used, each once as a style class ("e8"), and
// the flower's ("fl"): the page stays one file, however many times each was sent.
class CEmoticons
{
public:
    // Reads the picture files once, before the chat is formatted. The object is not changed
    // afterwards, so the chat's threads can share it without a lock.
    explicit CEmoticons(const LessonSummary& s)
    {
        std::set<int> used;
        bool bFlowers = false;
        for (const LessonSummary::Line& l : s.lines) {
            // Numbers outside 1 to kEmoticons are passed over, so a file name is built only for a
            // number in that range; the others appear as a text label.
            if (l.kind == LessonSummary::Line::Emoticon && l.n >= 1 && l.n <= kEmoticons)
                used.insert(l.n);
            bFlowers = bFlowers || l.kind == LessonSummary::Line::Flower;
        }
        for (int n : used) {
            // A picture that cannot be loaded gets no rule and stays out of m_have, and Emoticon
            // then falls back to the label.
            if (const std::optional<QString> url = DataUrl(EmoticonFile(n), "image/gif")) {
                m_szStyle += QStringLiteral(".e%1{background-image:url(%2)}\n").arg(n).arg(*url);
                m_have.insert(n);
            }
        }
        if (bFlowers) {
            if (const std::optional<QString> url = DataUrl(FlowerFile(), "image/png")) {
                m_szStyle += QStringLiteral(".fl{background-image:url(%1)}\n").arg(*url);
                m_bFlower = true;
            }
        }
    }

    QString Style() const { return m_szStyle; }

    // Returns finished HTML. With a picture it is an empty span drawn by the style class, so the
    // label goes into aria-label and title; without one, the label itself is the output, as "[表情
    // 8]" for 8.
    QString Emoticon(int n) const
    {
        const QString label = QCoreApplication::translate("LessonReport", "[表情 %1]").arg(n);
        if (!m_have.count(n))
            return Esc(label);
        return QStringLiteral("<span class=\"emo e%1\" role=\"img\" aria-label=\"%2\" title=\"%2\"></span>")
            .arg(n)
            .arg(Esc(label));
    }

    // The text with the count appears with or without the picture. The picture adds nothing to it,
    // so aria-hidden keeps screen readers from announcing it.
    QString Flower(int nCount) const
    {
        const QString text = Esc(QCoreApplication::translate("LessonReport", "送花 ×%1").arg(nCount));
        return m_bFlower ? QStringLiteral("<span class=\"emo fl\" aria-hidden=\"true\"></span>") + text : text;
    }

private:
    // The highest emoticon number for which a picture is looked up.
    static constexpr int kEmoticons = 32;
    QString m_szStyle;
    // Emoticon numbers that have a rule in m_szStyle; a span with a class missing there would show
    // as an empty box.
    std::set<int> m_have;
    bool m_bFlower = false;
};

// A thumbnail of the picture file as a data: URL, linked to the file itself; a text when
// the file is missing or not a picture.
QString Thumbnail(const CRecordDir& folder, const QString& szFile)
{
    const std::optional<ReportThumbnail> thumbnail = LoadThumbnail(folder, szFile);
    if (!thumbnail)
        return QStringLiteral("<span class=\"muted\">%1</span>")
            .arg(Esc(QCoreApplication::translate("LessonReport", "[图片无法显示]")));
    // The link is the bare file name, which a browser resolves against the page's own address, so
    // it works while the page lies in the same folder as the pictures. The embedded thumbnail
    // shows wherever the page is moved.
    return QStringLiteral("<a href=\"%1\"><img alt=\"%2\" src=\"data:image/%3;base64,%4\"></a>")
        .arg(Esc(szFile), Esc(QCoreApplication::translate("LessonReport", "图片")),
             thumbnail->bPng ? QStringLiteral("png") : QStringLiteral("jpeg"),
             QString::fromLatin1(thumbnail->bytes.toBase64()));
}

// The label is escaped here but the value is taken as HTML, so callers escape any text they put
// into it.
QString Meta(const QString& szLabel, const QString& szHtml)
{
    return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n").arg(Esc(szLabel), szHtml);
}

// Takes plain text, unlike Meta's second parameter, and escapes it itself; passing escaped text
// would show the entities.
QString Note(const QString& szText)
{
    return Meta(QCoreApplication::translate("LessonReport", "说明"),
                QStringLiteral("<span class=\"note\">%1</span>").arg(Esc(szText)));
}

QString HeaderSection(const LessonSummary& s)
{
    QString h = QStringLiteral("<table class=\"meta\">\n");
    h += Meta(QCoreApplication::translate("LessonReport", "课程"), Esc(s.szCourse));
    h += Meta(QCoreApplication::translate("LessonReport", "教师"),
              Esc(s.szTeacher) + QStringLiteral(" <span class=\"muted\">(%1)</span>").arg(Esc(s.szTeacherId)));
    h += Meta(QCoreApplication::translate("LessonReport", "直播ID"), Esc(s.szLiveId));
    h += Meta(QCoreApplication::translate("LessonReport", "计划时间"),
              Esc(s.szStartTime) + QStringLiteral(" — ") + Esc(s.szStopTime));
    h += Meta(QCoreApplication::translate("LessonReport", "实际时间"),
              DateTime(s.begun) + QStringLiteral(" — ") + DateTime(s.ended));
    h += Meta(QCoreApplication::translate("LessonReport", "时长"), Duration(s.DurationMs()));
    h += Meta(QCoreApplication::translate("LessonReport", "学生"), QString::number(s.members.size()));
    if (!s.bEnded)
        h += Note(QCoreApplication::translate("LessonReport", "控制台未正常结束，记录截至最后一条事件。"));
    // The first segment is the normal start, so 3 segments mean 2 restarts.
    if (s.nSegments > 1)
        h += Note(QCoreApplication::translate("LessonReport", "课中控制台重新启动了 %1 次。").arg(s.nSegments - 1));
    if (s.nDamagedLines > 0)
        h += Note(QCoreApplication::translate("LessonReport", "记录中有 %1 行损坏，已跳过。").arg(s.nDamagedLines));
    if (s.nDropped > 0)
        h += Note(QCoreApplication::translate("LessonReport", "有 %1 条事件因记录来不及写入而未能记下。").arg(s.nDropped));
    if (s.bCut)
        h += Note(QCoreApplication::translate("LessonReport", "记录超过 %1 MB，其后的部分未读入报告。")
                      .arg(kMaxJournalBytes / (1024 * 1024)));
    return h + QStringLiteral("</table>\n");
}

QString AttendanceSection(const LessonSummary& s)
{
    QString h = QStringLiteral("<h2 id=\"attendance\">%1</h2>\n<table>\n<tr>").arg(Esc(QCoreApplication::translate("LessonReport", "出勤")));
    // These nine headings have to match the cells of each row below: five from the first template
    // and four counts.
    for (const QString& th : {QCoreApplication::translate("LessonReport", "姓名"), QStringLiteral("ID"),
                              QCoreApplication::translate("LessonReport", "首次进入"),
                              QCoreApplication::translate("LessonReport", "最后离开"),
                              QCoreApplication::translate("LessonReport", "在场（分钟）"),
                              QCoreApplication::translate("LessonReport", "讨论"),
                              QCoreApplication::translate("LessonReport", "表情"),
                              QCoreApplication::translate("LessonReport", "送花"),
                              QCoreApplication::translate("LessonReport", "图片")})
        h += QStringLiteral("<th>%1</th>").arg(Esc(th));
    // One further column for each roll call, in the order the rows use.
    for (const LessonSummary::RollCall& r : s.rollCalls)
        h += QStringLiteral("<th>%1</th>").arg(Esc(QCoreApplication::translate("LessonReport", "第%1次点名时").arg(r.nNumber)));
    h += QStringLiteral("</tr>\n");
    const QString present = Esc(QCoreApplication::translate("LessonReport", "在场"));
    const QString absent = Esc(QCoreApplication::translate("LessonReport", "不在"));
    for (const LessonSummary::Member& m : s.members) {
        // The texts go in through a single arg call, which replaces the markers in one pass. With
        // chained calls a student's name containing "%5" would itself be taken for a marker.
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td class=\"n\">%5</td>")
                 .arg(Esc(s.NameOf(m.szId)), Esc(m.szId), Time(m.firstJoin),
                      m.bPresent ? Esc(PresentAtEndWord(s)) : Time(m.lastLeave), FormatMinutes(m.iPresentMs));
        // Same order as the headings: chats, emoticons, flowers, pictures.
        for (int n : {m.nChats, m.nEmoticons, m.nFlowers, m.nPictures})
            h += QStringLiteral("<td class=\"n\">%1</td>").arg(n);
        // Tells whether the student was in the lesson when the roll call started, not whether the
        // student answered; of the answers the summary keeps just a number.
        for (const LessonSummary::RollCall& r : s.rollCalls)
            h += r.Had(m.szId) ? QStringLiteral("<td>%1</td>").arg(present)
                               : QStringLiteral("<td class=\"muted\">%1</td>").arg(absent);
        h += QStringLiteral("</tr>\n");
    }
    if (s.members.empty())
        h += QStringLiteral("<tr><td colspan=\"9\" class=\"muted\">%1</td></tr>\n")
                 .arg(Esc(QCoreApplication::translate("LessonReport", "没有学生进入课堂")));
    return h + QStringLiteral("</table>\n");
}

// Each student's stays as a bar over the lesson, every absence marked so that a short
// one shows too, and as times beside it.
QString TimelineSection(const LessonSummary& s)
{
    // This is the divisor for the positions below, so a lesson without length gets no timeline at
    // all.
    const qint64 iSpan = s.DurationMs();
    if (s.members.empty() || iSpan <= 0)
        return QString();
    // A moment's place as a percentage of the lesson: 10 minutes into a 40-minute lesson gives 25.
    // Times before the start come out negative and are cut later by Percent.
    const auto at = [&s, iSpan](const QDateTime& t) {
        return 100.0 * static_cast<double>(s.begun.msecsTo(t)) / static_cast<double>(iSpan);
    };
    QString axis;
    // Five marks, at the start, the quarters and the end. Multiplying before dividing keeps the
    // last mark exactly on the end: a 40-minute lesson from 08:00 shows 08:00, 08:10, 08:20, 08:30
    // and 08:40.
    for (int i = 0; i <= 4; ++i)
        axis += QStringLiteral("<span>%1</span>").arg(Time(s.begun.addMSecs(iSpan * i / 4)));
    QString h = QStringLiteral("<h2 id=\"timeline\">%1</h2>\n<table class=\"timeline\">\n<tr><th>%2</th><th><div class=\"axis\">%3</div></th>"
                               "<th>%4</th></tr>\n")
                    .arg(Esc(QCoreApplication::translate("LessonReport", "在场时间线")),
                         Esc(QCoreApplication::translate("LessonReport", "姓名")), axis,
                         Esc(QCoreApplication::translate("LessonReport", "在场时段")));
    const QString separator = QCoreApplication::translate("LessonReport", "、");
    // Already escaped, so it goes into the markup as it is. It closes a stay without a leave: with
    // the end of class after a normal stop, otherwise as a broken-off record.
    const QString untilEnd = Esc(s.bEnded ? QCoreApplication::translate("LessonReport", "下课")
                                          : QCoreApplication::translate("LessonReport", "记录中断"));
    for (const LessonSummary::Member& m : s.members) {
        QString bar, times;
        for (size_t i = 0; i < m.stays.size(); ++i) {
            const LessonSummary::Stay& stay = m.stays[i];
            // A stay without a leave is drawn up to the end of the record.
            const QDateTime to = stay.to.isValid() ? stay.to : s.ended;
            // In a 40-minute lesson a stay from minute 10 to minute 30 gives left 25.00 and width
            // 50.00. The percent sign after each marker is CSS; arg leaves it alone because no
            // digit follows.
            bar += QStringLiteral("<i class=\"in\" style=\"left:%1%;width:%2%\"></i>")
                       .arg(Percent(at(stay.from)), Percent(at(to) - at(stay.from)));
            // An open stay reaches the end, so no absence follows it.
            if (stay.to.isValid()) {
                // Away until the next stay, or to the end: at least 2 px wide.
                const QDateTime back = i + 1 < m.stays.size() ? m.stays[i + 1].from : s.ended;
                // If the student of that example does not return, the gap runs from minute 30 to
                // the end: left 75.00, width 25.00. The tooltip gives the real length, which the
                // minimum width of a short gap would hide.
                bar += QStringLiteral("<i class=\"gap\" style=\"left:%1%;width:max(2px,%2%)\" title=\"%3\"></i>")
                           .arg(Percent(at(stay.to)), Percent(at(back) - at(stay.to)),
                                Esc(QCoreApplication::translate("LessonReport", "离开 %1").arg(Span(stay.to.msecsTo(back)))));
            }
            if (!times.isEmpty())
                times += Esc(separator);
            times += QStringLiteral("<span class=\"stay\">%1–%2</span>")
                         .arg(Time(stay.from), stay.to.isValid() ? Time(stay.to) : untilEnd);
        }
        // The bar and the times are finished HTML and go in unescaped; only the name needs Esc.
        h += QStringLiteral("<tr><td class=\"who\">%1</td><td><div class=\"bar\">%2</div></td><td class=\"stays\">%3</td></tr>\n")
                 .arg(Esc(s.NameOf(m.szId)), bar, times);
    }
    return h + QStringLiteral("</table>\n");
}

QString RollCallSection(const LessonSummary& s)
{
    QString h = QStringLiteral("<h2 id=\"rollcalls\">%1</h2>\n").arg(Esc(QCoreApplication::translate("LessonReport", "点名")));
    if (s.rollCalls.empty())
        return h + QStringLiteral("<p class=\"muted\">%1</p>\n")
                       .arg(Esc(QCoreApplication::translate("LessonReport", "本节课没有点名。")));
    h += QStringLiteral("<table>\n<tr><th>%1</th><th>%2</th><th>%3</th></tr>\n")
             .arg(Esc(QCoreApplication::translate("LessonReport", "点名")),
                  Esc(QCoreApplication::translate("LessonReport", "开始")),
                  Esc(QCoreApplication::translate("LessonReport", "结果（应答/应到）")));
    for (const LessonSummary::RollCall& r : s.rollCalls) {
        QString result;
        // The order of the tests matters: bOk starts as false, so it says something only once
        // bDone is set. Testing it first would report a roll call still without a result as
        // failed.
        if (!r.bDone)
            result = QStringLiteral("<span class=\"muted\">%1</span>")
                         .arg(Esc(QCoreApplication::translate("LessonReport", "未得到结果")));
        else if (!r.bOk)
            result = QStringLiteral("<span class=\"note\">%1</span>")
                         .arg(Esc(QCoreApplication::translate("LessonReport", "获取结果失败")));
        else
            result = QStringLiteral("%1/%2").arg(r.nAnswers).arg(r.nExpected);
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
                 .arg(Esc(QCoreApplication::translate("LessonReport", "第%1次").arg(r.nNumber)), Time(r.at), result);
    }
    return h + QStringLiteral("</table>\n");
}

// The right options of a question: "B. 3、D. 7"; the letter alone for an option without text.
QString AnswerText(const LessonSummary::Homework& w)
{
    // Collects plain text, so the caller escapes the joined result, option texts included.
    QStringList parts;
    for (int i : w.keys) {
        // Index 0 gives "A" and 25 gives "Z"; from 26 on the 1-based number is used, so 26 gives
        // "27".
        const QString letter = i < 26 ? QString(QChar(u'A' + i)) : QString::number(i + 1);
        // The keys index the options directly, so whatever fills a Homework has to keep each key
        // within the options.
        parts << (w.options[size_t(i)].isEmpty() ? letter : QStringLiteral("%1. %2").arg(letter, w.options[size_t(i)]));
    }
    return parts.join(QCoreApplication::translate("LessonReport", "、"));
}

QString HomeworkSection(const LessonSummary& s)
{
    QString h = QStringLiteral("<h2 id=\"homework\">%1</h2>\n").arg(Esc(QCoreApplication::translate("LessonReport", "作业")));
    if (s.homework.empty())
        return h + QStringLiteral("<p class=\"muted\">%1</p>\n")
                       .arg(Esc(QCoreApplication::translate("LessonReport", "本节课没有布置作业。")));
    h += QStringLiteral("<table>\n<tr>");
    for (const QString& th : {QCoreApplication::translate("LessonReport", "题目"),
                              QCoreApplication::translate("LessonReport", "布置时间"),
                              QCoreApplication::translate("LessonReport", "正确答案"),
                              QCoreApplication::translate("LessonReport", "答题人数"),
                              QCoreApplication::translate("LessonReport", "答对"),
                              QCoreApplication::translate("LessonReport", "答错"),
                              QCoreApplication::translate("LessonReport", "未答"),
                              QCoreApplication::translate("LessonReport", "答对比例")})
        h += QStringLiteral("<th>%1</th>").arg(Esc(th));
    h += QStringLiteral("</tr>\n");
    for (const LessonSummary::Homework& w : s.homework) {
        // A question without text is shown by its ID in place of the text.
        h += QStringLiteral("<tr><td>%1 <span class=\"muted\">(%2)</span></td><td>%3</td>")
                 .arg(Esc(w.szText.isEmpty() ? w.szId : w.szText), Esc(w.szId), Time(w.assigned));
        const QString answer = AnswerText(w);
        // An empty answer has two causes, told apart by bHasAnswer: the details came but no option
        // is marked right, or the details did not come.
        h += answer.isEmpty() ? QStringLiteral("<td class=\"muted\">%1</td>")
                                    .arg(Esc(w.bHasAnswer ? QCoreApplication::translate("LessonReport", "没有标出")
                                                          : QCoreApplication::translate("LessonReport", "未获取详情")))
                              : QStringLiteral("<td>%1</td>").arg(Esc(answer));
        if (w.bHasStats) {
            // With 30 members, 18 right and 7 wrong, 5 are left and the share reads "18/30 (60%)".
            // Subtracting in 64 bits avoids int overflow, and the floor of 0 covers more answers
            // than members.
            const qint64 left = std::max<qint64>(0, qint64(w.nMembers) - w.nRight - w.nWrong);
            // Of the students it was assigned to: who did not answer did not answer right.
            const QString share = w.nMembers > 0 ? QStringLiteral("%1/%2 (%3%)")
                                                       .arg(w.nRight)
                                                       .arg(w.nMembers)
                                                       .arg(qRound(100.0 * w.nRight / w.nMembers))
                                                 : QStringLiteral("—");
            h += QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td><td class=\"n\">%4</td>"
                                "<td class=\"n\">%5</td>")
                     .arg(w.nMembers)
                     .arg(w.nRight)
                     .arg(w.nWrong)
                     .arg(left)
                     .arg(share);
        } else {
            // Spans the five statistics columns that the other branch fills one by one; adding a
            // column there means changing this number.
            h += QStringLiteral("<td colspan=\"5\" class=\"muted\">%1</td>")
                     .arg(Esc(QCoreApplication::translate("LessonReport", "未获取统计")));
        }
        h += QStringLiteral("</tr>\n");
    }
    return h + QStringLiteral("</table>\n");
}

QString Sender(const LessonSummary& s, const LessonSummary::Line& l)
{
    // Returns plain text that the caller escapes. A student without a known name appears by ID,
    // and a teacher without one by the general word for teacher.
    if (!l.bTeacher)
        return s.NameOf(l.szSenderId);
    return s.szTeacher.isEmpty() ? QCoreApplication::translate("LessonReport", "教师") : s.szTeacher;
}

// One line of the chat, or nothing for a line that is not chat.
QString ChatLine(const LessonSummary& s, const LessonSummary::Line& l, const CRecordDir& folder,
                 const CEmoticons& emoticons)
{
    // Runs on several threads at once, so it may only read the summary, the folder and the
    // emoticons it is given.
    QString body;
    QString cls = l.bTeacher ? QStringLiteral("teacher") : QString();
    switch (l.kind) {
    case LessonSummary::Line::Chat:
        // Escaping comes first: done the other way round, the inserted line-break tags would be
        // escaped too and show as text.
        body = Esc(l.szText).replace(QLatin1Char('\n'), QLatin1String("<br>"));
        break;
    case LessonSummary::Line::Picture:
        body = Thumbnail(folder, l.szFile);
        break;
    case LessonSummary::Line::Emoticon:
        body = emoticons.Emoticon(l.n);
        break;
    case LessonSummary::Line::Flower:
        body = emoticons.Flower(l.n);
        break;
    case LessonSummary::Line::Notice:
        // Replaces the class chosen above, so a notice gets the teacher's look whatever bTeacher
        // says.
        cls = QStringLiteral("teacher notice");
        // The text is inserted first and escaped together with the label, so the notice needs no
        // Esc of its own.
        body = Esc(QCoreApplication::translate("LessonReport", "公告：%1").arg(l.szText))
                   .replace(QLatin1Char('\n'), QLatin1String("<br>"));
        break;
    default:
        // Mute and MuteAll end here; EventSection lists them in its own table.
        return QString(); // not chat: the lesson's events below
    }
    // cls comes from the literals above and needs no escaping, while the sender's name does. The
    // body is finished HTML by now.
    return QLatin1String("<li class=\"") + cls + QLatin1String("\"><span class=\"t\">") + Time(l.at) +
           QLatin1String("</span><span class=\"who\">") + Esc(Sender(s, l)) + QLatin1String("</span>") + body +
           QLatin1String("</li>\n");
}

// The chat as UTF-8: a long lesson's is formatted in runs of lines on the report's
// threads (a picture's thumbnail is the costliest line), then joined in order.
QByteArray ChatSection(const LessonSummary& s, const CRecordDir& folder, const CEmoticons& emoticons)
{
    constexpr size_t kRun = 1024;
    // Rounds up, so the last run may be short: 2500 lines make 3 parts, covering 0 to 1023, 1024
    // to 2047 and 2048 to 2499. A chat without lines makes no parts.
    std::vector<QByteArray> parts((s.lines.size() + kRun - 1) / kRun);
    // Each run writes its own element of a vector that already has its full size, so no lock is
    // needed. The lambda holds references to locals and the parts are read right after the call,
    // so this relies on the call returning once all runs are done.
    ForEachOnAllCores(parts.size(), [&](size_t k) {
        QString h;
        for (size_t i = k * kRun; i < std::min(s.lines.size(), (k + 1) * kRun); ++i)
            h += ChatLine(s, s.lines[i], folder, emoticons);
        // Converting inside the run spreads the encoding over the threads too, and leaves plain
        // byte joins for later.
        parts[k] = h.toUtf8();
    });

    const QByteArray head = QStringLiteral("<h2 id=\"chat\">%1</h2>\n<div class=\"chat\"><ul>\n")
                                .arg(Esc(QCoreApplication::translate("LessonReport", "讨论")))
                                .toUtf8();
    const QByteArray tail = QByteArrayLiteral("</ul></div>\n");
    qsizetype nSize = head.size() + tail.size();
    for (const QByteArray& part : parts)
        nSize += part.size();
    QByteArray h;
    // The extra 128 bytes leave room for the line that says there was no discussion.
    h.reserve(nSize + 128);
    h += head;
    for (const QByteArray& part : parts)
        h += part;
    // Compares sizes rather than testing for an empty line list, because a lesson may hold nothing
    // but mutes; those format to nothing, and the placeholder is still needed.
    if (h.size() == head.size())
        h += QStringLiteral("<li class=\"muted\">%1</li>\n")
                 .arg(Esc(QCoreApplication::translate("LessonReport", "没有讨论")))
                 .toUtf8();
    return h + tail;
}

// Mutes and each link's outages (one line each, with its length), in time order.
QString EventSection(const LessonSummary& s)
{
    // Pairs of time and finished HTML: the texts are escaped as they are added, so the loop at the
    // end writes them unchanged.
    std::vector<std::pair<QDateTime, QString>> rows;
    for (const LessonSummary::Line& l : s.lines) {
        // On a mute line szSenderId names the student who was muted, and n tells muting (not 0)
        // from unmuting (0).
        if (l.kind == LessonSummary::Line::Mute)
            rows.emplace_back(l.at, Esc(l.n ? QCoreApplication::translate("LessonReport", "禁言 %1").arg(s.NameOf(l.szSenderId))
                                            : QCoreApplication::translate("LessonReport", "解除禁言 %1").arg(s.NameOf(l.szSenderId))));
        else if (l.kind == LessonSummary::Line::MuteAll)
            rows.emplace_back(l.at, Esc(l.n ? QCoreApplication::translate("LessonReport", "全体禁言")
                                            : QCoreApplication::translate("LessonReport", "解除全体禁言")));
    }
    // An outage is one row placed at the moment of its loss. When the link did not come back, the
    // row still shows a length and an end, with a note that it was not restored.
    for (const LessonSummary::Outage& o : s.outages) {
        const QString text =
            o.bBack ? QCoreApplication::translate("LessonReport", "%1中断 %2 (%3–%4)")
                          .arg(LinkName(o.szLink), Span(o.from.msecsTo(o.to)), Time(o.from), Time(o.to))
                    : QCoreApplication::translate("LessonReport", "%1中断 %2 (%3–%4)，未恢复")
                          .arg(LinkName(o.szLink), Span(o.from.msecsTo(o.to)), Time(o.from), Time(o.to));
        // Escapes the whole text because LinkName passes unknown names through as they are.
        rows.emplace_back(o.from, QStringLiteral("<span class=\"outage\">%1</span>").arg(Esc(text)));
    }
    // Without events the section is left out entirely, heading included, unlike the roll calls and
    // homework, which say that there were none.
    if (rows.empty())
        return QString();
    // Compares times alone; being stable, the sort keeps rows of the same moment in the order they
    // were added, mutes in summary order and ahead of outages.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString h = QStringLiteral("<h2 id=\"events\">%1</h2>\n<table>\n<tr><th>%2</th><th>%3</th></tr>\n")
                    .arg(Esc(QCoreApplication::translate("LessonReport", "课堂事件")),
                         Esc(QCoreApplication::translate("LessonReport", "时间")),
                         Esc(QCoreApplication::translate("LessonReport", "事件")));
    for (const auto& [at, text] : rows)
        h += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n").arg(Time(at), text);
    return h + QStringLiteral("</table>\n");
}

} // namespace

QByteArray FormatReportHtml(const LessonSummary& s, const CRecordDir& folder)
{
    // Made first because its rules belong in the style element of the head, and the chat later
    // refers to the same classes.
    const CEmoticons emoticons(s);
    const QString title = QCoreApplication::translate("LessonReport", "课堂记录 · %1").arg(s.szCourse);
    // The policy lets the page load nothing but data: images and inline styles. Pictures therefore
    // have to be embedded, and a script, font or outside file added to the page would be blocked
    // by the browser.
    QString h = QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                               "img-src data:; style-src 'unsafe-inline'\">\n")
                    .arg(QCoreApplication::translate("LessonReport", "zh-CN", "the page's language tag"));
    // One arg call with the three texts, so a course name containing "%2" is not taken for the
    // place of the style sheet.
    h += QStringLiteral("<title>%1</title>\n<style>%2%3</style>\n</head>\n<body>\n")
             .arg(Esc(title), QString::fromUtf8(kStyle), emoticons.Style());
    h += QStringLiteral("<h1>%1</h1>\n").arg(Esc(title));
    h += HeaderSection(s);
    h += AttendanceSection(s);
    h += TimelineSection(s);
    h += RollCallSection(s);
    h += HomeworkSection(s);
    // The chat, by far the longest part, comes as UTF-8 already.
    const QByteArray before = h.toUtf8();
    const QByteArray chat = ChatSection(s, folder, emoticons);
    const QByteArray after = (EventSection(s) + QStringLiteral("</body>\n</html>\n")).toUtf8();
    QByteArray page;
    page.reserve(before.size() + chat.size() + after.size());
    page += before;
    page += chat;
    page += after;
    return page;
}
