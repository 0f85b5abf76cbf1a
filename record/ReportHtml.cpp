#include "record/ReportFormat.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <optional>

#include "record/RecordDir.h"

namespace {

QString Esc(const QString& s)
{
    return s.toHtmlEscaped();
}

QString Time(const QDateTime& at)
{
    return at.isValid() ? at.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("—");
}

QString DateTime(const QDateTime& at)
{
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("—");
}

QString Duration(qint64 iMs)
{
    const qint64 s = iMs > 0 ? iMs / 1000 : 0;
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

const char kStyle[] = R"(
body{padding:0 16px;font-family:"Noto Sans CJK SC","Noto Sans SC","Microsoft YaHei","PingFang SC",sans-serif;margin:24px auto;max-width:1000px;color:#222;background:#fafafa}
h1{font-size:24px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 8px;border-bottom:2px solid #2d6db5;padding-bottom:4px}
table{border-collapse:collapse;width:100%;background:#fff}th,td{border:1px solid #d6d6d6;padding:5px 8px;text-align:left;vertical-align:top}
th{background:#eef3fa}td.n{text-align:right;font-variant-numeric:tabular-nums}
.meta td:first-child{width:140px;color:#555}.note{color:#a24b00}.muted{color:#888}
.chat .who{font-weight:bold;margin-right:6px}.chat .t{color:#888;margin-right:8px;font-variant-numeric:tabular-nums}
.chat li{list-style:none;padding:4px 0;border-bottom:1px dashed #e2e2e2}.chat ul{padding:0;margin:0}
.chat img{max-width:240px;max-height:180px;border:1px solid #ccc;margin-top:4px;display:block}
.teacher .who{color:#2d6db5}.notice{background:#fff7e0}
)";

QString LinkName(const QString& szLink)
{
    if (szLink == QLatin1String("course"))
        return QStringLiteral("课堂连接");
    if (szLink == QLatin1String("live"))
        return QStringLiteral("视频连接");
    if (szLink == QLatin1String("room"))
        return QStringLiteral("中控连接");
    return szLink;
}

QString PhaseName(const QString& szPhase)
{
    if (szPhase == QLatin1String("up"))
        return QStringLiteral("已连通");
    if (szPhase == QLatin1String("lost"))
        return QStringLiteral("已断开");
    if (szPhase == QLatin1String("reconnecting"))
        return QStringLiteral("断开，正在重连");
    if (szPhase == QLatin1String("connecting"))
        return QStringLiteral("正在连接");
    if (szPhase == QLatin1String("idle"))
        return QStringLiteral("已停止");
    return szPhase;
}

// A thumbnail of the picture file as a data: URL, linked to the file itself; a text when
// the file is missing or not a picture.
QString Thumbnail(const CRecordDir& folder, const QString& szFile)
{
    // Only a regular file by a plain name in the lesson's own folder: the name comes from
    // the journal, which need not be the console's.
    const std::optional<QByteArray> data = folder.ReadSmallFile(szFile, kMaxPictureBytes);
    QImage image;
    if (!data || !image.loadFromData(*data))
        return QStringLiteral("<span class=\"muted\">[图片无法显示]</span>");
    if (image.width() > 240 || image.height() > 180) {
        image = image.scaled(240, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else if (const int k = 96 / std::max(image.width(), image.height()); k > 1) {
        // A tiny picture (an icon, a drawing) is enlarged by whole steps so it stays crisp.
        image =
            image.scaled(image.width() * k, image.height() * k, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool bAlpha = image.hasAlphaChannel();
    image.save(&buffer, bAlpha ? "PNG" : "JPEG", 85);
    return QStringLiteral("<a href=\"%1\"><img alt=\"图片\" src=\"data:image/%2;base64,%3\"></a>")
        .arg(Esc(szFile), bAlpha ? QStringLiteral("png") : QStringLiteral("jpeg"),
             QString::fromLatin1(bytes.toBase64()));
}

QString Meta(const QString& szLabel, const QString& szHtml)
{
    return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n").arg(szLabel, szHtml);
}

QString HeaderSection(const LessonSummary& s)
{
    QString h = QStringLiteral("<table class=\"meta\">\n");
    h += Meta(QStringLiteral("课程"), Esc(s.szCourse));
    h +=
        Meta(QStringLiteral("教师"),
             Esc(s.szTeacher) + QStringLiteral(" <span class=\"muted\">(%1)</span>").arg(Esc(s.szTeacherId)));
    h += Meta(QStringLiteral("直播ID"), Esc(s.szLiveId));
    h += Meta(QStringLiteral("计划时间"), Esc(s.szStartTime) + QStringLiteral(" — ") + Esc(s.szStopTime));
    h += Meta(QStringLiteral("实际时间"), DateTime(s.begun) + QStringLiteral(" — ") + DateTime(s.ended));
    h += Meta(QStringLiteral("时长"), Duration(s.DurationMs()));
    h += Meta(QStringLiteral("学生"), QString::number(s.members.size()));
    if (!s.bEnded)
        h += Meta(QStringLiteral("说明"),
                  QStringLiteral("<span class=\"note\">控制台未正常结束，记录截至最后一条事件。</span>"));
    if (s.nSegments > 1)
        h += Meta(
            QStringLiteral("说明"),
            QStringLiteral("<span class=\"note\">课中控制台重新启动了 %1 次。</span>").arg(s.nSegments - 1));
    if (s.nDamagedLines > 0)
        h += Meta(
            QStringLiteral("说明"),
            QStringLiteral("<span class=\"note\">记录中有 %1 行损坏，已跳过。</span>").arg(s.nDamagedLines));
    return h + QStringLiteral("</table>\n");
}

QString AttendanceSection(const LessonSummary& s)
{
    QString h = QStringLiteral(
        "<h2>出勤</h2>\n<table>\n<tr><th>姓名</th><th>ID</th><th>首次进入</th><th>最后离开</th>"
        "<th>在场（分钟）</th>");
    for (const LessonSummary::RollCall& r : s.rollCalls)
        h += QStringLiteral("<th>第%1次点名时</th>").arg(r.nNumber);
    h += QStringLiteral("</tr>\n");
    for (const LessonSummary::Member& m : s.members) {
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td class=\"n\">%5</td>")
                 .arg(Esc(s.NameOf(m.szId)), Esc(m.szId), Time(m.firstJoin),
                      m.bPresent ? QStringLiteral("下课时在场") : Time(m.lastLeave),
                      FormatMinutes(m.iPresentMs));
        for (const LessonSummary::RollCall& r : s.rollCalls)
            h += r.Had(m.szId) ? QStringLiteral("<td>在场</td>")
                               : QStringLiteral("<td class=\"muted\">不在</td>");
        h += QStringLiteral("</tr>\n");
    }
    if (s.members.empty())
        h += QStringLiteral("<tr><td colspan=\"5\" class=\"muted\">没有学生进入课堂</td></tr>\n");
    return h + QStringLiteral("</table>\n");
}

QString RollCallSection(const LessonSummary& s)
{
    QString h = QStringLiteral("<h2>点名</h2>\n");
    if (s.rollCalls.empty())
        return h + QStringLiteral("<p class=\"muted\">本节课没有点名。</p>\n");
    h += QStringLiteral("<table>\n<tr><th>点名</th><th>开始</th><th>结果（应答/应到）</th></tr>\n");
    for (const LessonSummary::RollCall& r : s.rollCalls) {
        QString result;
        if (!r.bDone)
            result = QStringLiteral("<span class=\"muted\">未得到结果</span>");
        else if (!r.bOk)
            result = QStringLiteral("<span class=\"note\">获取结果失败</span>");
        else
            result = QStringLiteral("%1/%2").arg(r.nAnswers).arg(r.nExpected);
        h += QStringLiteral("<tr><td>第%1次</td><td>%2</td><td>%3</td></tr>\n")
                 .arg(r.nNumber)
                 .arg(Time(r.at), result);
    }
    return h + QStringLiteral("</table>\n");
}

QString HomeworkSection(const LessonSummary& s)
{
    QString h = QStringLiteral("<h2>作业</h2>\n");
    if (s.homework.empty())
        return h + QStringLiteral("<p class=\"muted\">本节课没有布置作业。</p>\n");
    h += QStringLiteral(
        "<table>\n<tr><th>题目</th><th>布置时间</th><th>答题人数</th><th>答对</th><th>答错</th>"
        "<th>未答</th></tr>\n");
    for (const LessonSummary::Homework& w : s.homework) {
        h += QStringLiteral("<tr><td>%1 <span class=\"muted\">(%2)</span></td><td>%3</td>")
                 .arg(Esc(w.szText.isEmpty() ? w.szId : w.szText), Esc(w.szId), Time(w.assigned));
        if (w.bHasStats) {
            const qint64 left = std::max<qint64>(0, qint64(w.nMembers) - w.nRight - w.nWrong);
            h += QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td><td "
                                "class=\"n\">%4</td>")
                     .arg(w.nMembers)
                     .arg(w.nRight)
                     .arg(w.nWrong)
                     .arg(left);
        } else {
            h += QStringLiteral("<td colspan=\"4\" class=\"muted\">未获取统计</td>");
        }
        h += QStringLiteral("</tr>\n");
    }
    return h + QStringLiteral("</table>\n");
}

QString Sender(const LessonSummary& s, const LessonSummary::Line& l)
{
    return l.bTeacher ? (s.szTeacher.isEmpty() ? QStringLiteral("教师") : s.szTeacher)
                      : s.NameOf(l.szSenderId);
}

QString ChatSection(const LessonSummary& s, const CRecordDir& folder)
{
    QString h = QStringLiteral("<h2>讨论</h2>\n<div class=\"chat\"><ul>\n");
    int n = 0;
    for (const LessonSummary::Line& l : s.lines) {
        QString body;
        QString cls = l.bTeacher ? QStringLiteral("teacher") : QString();
        switch (l.kind) {
        case LessonSummary::Line::Chat:
            body = Esc(l.szText).replace(QLatin1Char('\n'), QLatin1String("<br>"));
            break;
        case LessonSummary::Line::Picture:
            body = Thumbnail(folder, l.szFile);
            break;
        case LessonSummary::Line::Emoticon:
            body = QStringLiteral("[表情 %1]").arg(l.n);
            break;
        case LessonSummary::Line::Flower:
            body = QStringLiteral("送花 ×%1").arg(l.n);
            break;
        case LessonSummary::Line::Notice:
            cls = QStringLiteral("teacher notice");
            body = QStringLiteral("公告：") + Esc(l.szText).replace(QLatin1Char('\n'), QLatin1String("<br>"));
            break;
        default:
            continue; // not chat: the lesson's events below
        }
        ++n;
        h += QStringLiteral(
                 "<li class=\"%1\"><span class=\"t\">%2</span><span class=\"who\">%3</span>%4</li>\n")
                 .arg(cls, Time(l.at), Esc(Sender(s, l)), body);
    }
    if (n == 0)
        h += QStringLiteral("<li class=\"muted\">没有讨论</li>\n");
    return h + QStringLiteral("</ul></div>\n");
}

QString EventSection(const LessonSummary& s)
{
    QString rows;
    for (const LessonSummary::Line& l : s.lines) {
        QString text;
        switch (l.kind) {
        case LessonSummary::Line::Mute:
            text =
                (l.n ? QStringLiteral("禁言 ") : QStringLiteral("解除禁言 ")) + Esc(s.NameOf(l.szSenderId));
            break;
        case LessonSummary::Line::MuteAll:
            text = l.n ? QStringLiteral("全体禁言") : QStringLiteral("解除全体禁言");
            break;
        case LessonSummary::Line::Link: {
            const QString link = l.szText.section(QLatin1Char(' '), 0, 0);
            const QString phase = l.szText.section(QLatin1Char(' '), 1);
            text = Esc(LinkName(link) + QStringLiteral(" ") + PhaseName(phase));
            break;
        }
        default:
            continue;
        }
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n").arg(Time(l.at), text);
    }
    if (rows.isEmpty())
        return QString();
    return QStringLiteral("<h2>课堂事件</h2>\n<table>\n<tr><th>时间</th><th>事件</th></tr>\n") + rows +
           QStringLiteral("</table>\n");
}

} // namespace

QByteArray FormatReportHtml(const LessonSummary& s, const CRecordDir& folder)
{
    QString h = QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                               "img-src data:; style-src 'unsafe-inline'\">\n");
    h += QStringLiteral("<title>课堂记录 · %1</title>\n<style>%2</style>\n</head>\n<body>\n")
             .arg(Esc(s.szCourse), QString::fromUtf8(kStyle));
    h += QStringLiteral("<h1>课堂记录 · %1</h1>\n").arg(Esc(s.szCourse));
    h += HeaderSection(s);
    h += AttendanceSection(s);
    h += RollCallSection(s);
    h += HomeworkSection(s);
    h += ChatSection(s, folder);
    h += EventSection(s);
    h += QStringLiteral("</body>\n</html>\n");
    return h.toUtf8();
}
