// The entry point: opens the monthly log, checks the command line, fills the start
// information and runs the console, then shuts everything down in a fixed order.
// Exit codes for the launcher: 0 normal run, 14 wrong argument count, 15 socket
// layer not started, 16 start information not filled, 17 no window system to open the
// window on.

#include <QApplication>
#include <QSocketNotifier>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Log.h"
#include "base/SocketHelper.h"
#include "base/TextConvert.h"
#include "base/UrlMask.h"
#include "classroom/ClientManager.h"
#include "live/DisplayManager.h"
#include "platform/Settings.h"
#include "platform/StartInfo.h"
#include "platform/Translation.h"
#include "record/LessonRecord.h"
#include "record/RecordFiles.h"
#include "ui/GuiProbe.h"
#include "ui/Lumadesk.h"
#include "ui/kit/KitFont.h"
#include "web/ConnWebService.h"

namespace {

constexpr int kArgCount = 9; // the program and the lesson's eight parameters
constexpr int kExitNoPlatform = 17;
const char* const kBannerRule = "-----------------------------------------------------";

// "./Log/Lumadesk_2014年12月.log" for December 2014. The name is UTF-8, as file names
// are on this platform; a run that passes the turn of the month keeps its file.
void OpenMonthlyLog()
{
    time_t now = time(nullptr);
    struct tm tmNow = {};
    localtime_r(&now, &tmNow);
    char szMonth[32];
    snprintf(szMonth, sizeof(szMonth), "%d年%02d月", tmNow.tm_year + 1900, tmNow.tm_mon + 1);
    char szName[64];
    snprintf(szName, sizeof(szName), "Lumadesk_%s.log", szMonth);

    struct stat st;
    if (stat("./Log", &st) != 0)
        mkdir("./Log", 0755); // a failure shows as a log that cannot be opened

    char szPath[260];
    snprintf(szPath, sizeof(szPath), "./Log/%s", szName);
    // Without a log the console still runs: the result is deliberately not checked.
    g_Logger->OpenLog(szPath);
}

// One argument as UTF-16; the command line arrives in the locale's charset.
std::unique_ptr<char16_t[]> Arg(char* argv[], int index)
{
    return std::unique_ptr<char16_t[]>(LocaleToWide(argv[index]));
}

// An argument into a narrow field, in the OEM code page, cut at a character boundary
// when it does not fit.
bool ToNarrowField(char* field, size_t size, const char16_t* arg)
{
    return arg && WideToOemCut(field, size, arg);
}

// A wide field's text in the OEM code page for the banner.
std::unique_ptr<char[]> ForLog(const char16_t* field)
{
    return std::unique_ptr<char[]>(WideToOem(field));
}

const char* OrEmpty(const std::unique_ptr<char[]>& text)
{
    return text ? text.get() : "";
}

// Fills g_StartInfo from the command line; 0 when every field is filled. Over-long
// arguments are cut to their field. MasterID and LiveID are never logged.
int GetStartInfo(char* argv[])
{
    g_StartInfo = new StartInfo();
    StartInfo& info = *g_StartInfo;
    LOGI("GetStartInfo", "%s", kBannerRule);
    LOGI("GetStartInfo", "Start Lumadesk:");

    std::unique_ptr<char16_t[]> args[kArgCount];
    for (int i = 1; i < kArgCount; ++i) {
        args[i] = Arg(argv, i);
        if (!args[i])
            return 1;
    }

    if (!ToNarrowField(info.PushStreamUrl, sizeof(info.PushStreamUrl), args[1].get()))
        return 1;
    LOGI("GetStartInfo", "Push Stream url: %s", MaskUrlSecrets(info.PushStreamUrl).c_str());
    if (!ToNarrowField(info.CourseServAddr, sizeof(info.CourseServAddr), args[2].get()))
        return 1;
    LOGI("GetStartInfo", "CourseServ addr: %s", info.CourseServAddr);

    snprintf(info.WebServiceUrl, sizeof(info.WebServiceUrl), "%s", GetSettings().WebServiceUrl.c_str());

    if (!ToNarrowField(info.MasterID, sizeof(info.MasterID), args[3].get()))
        return 1;
    WideCopyCut(info.MasterName, std::size(info.MasterName), args[4].get());
    LOGI("GetStartInfo", "Master Name: %s", OrEmpty(ForLog(info.MasterName)));
    if (!ToNarrowField(info.LiveID, sizeof(info.LiveID), args[5].get()))
        return 1;
    WideCopyCut(info.CourseName, std::size(info.CourseName), args[6].get());
    LOGI("GetStartInfo", "Course Name: %s", OrEmpty(ForLog(info.CourseName)));
    WideCopyCut(info.CourseStartTime, std::size(info.CourseStartTime), args[7].get());
    LOGI("GetStartInfo", "Course Start Time: %s", OrEmpty(ForLog(info.CourseStartTime)));
    WideCopyCut(info.CourseStopTime, std::size(info.CourseStopTime), args[8].get());
    LOGI("GetStartInfo", "Course Stop Time: %s", OrEmpty(ForLog(info.CourseStopTime)));

    LOGI("GetStartInfo", "%s", kBannerRule);
    return 0;
}

// Destroys the process-wide course-server client (stopping it first if it still runs)
// and then the live-session manager, clearing their references. The live session was
// stopped when the window closed; its destruction stops nothing.
void ReleaseManagers()
{
    CClientManager::DestroyInstance();
    CDisplayManager::DestroyInstance();
    CLessonRecord::DestroyInstance();
}

// The lesson's journal, unless the LessonRecord setting is off. Never the push URL (its
// token) or the password.
void BeginLessonRecord(const Settings& settings, const StartInfo& info)
{
    if (!settings.LessonRecord)
        return;
    LessonParams lesson;
    lesson.szCourse = QString::fromUtf16(info.CourseName);
    lesson.szTeacher = QString::fromUtf16(info.MasterName);
    lesson.szTeacherId = QString::fromLocal8Bit(info.MasterID);
    lesson.szLiveId = QString::fromLocal8Bit(info.LiveID);
    lesson.szStartTime = QString::fromUtf16(info.CourseStartTime);
    lesson.szStopTime = QString::fromUtf16(info.CourseStopTime);
    CLessonRecord::Instance()->BeginLesson(LessonRecordRoot(settings.LessonRecordDir), lesson,
                                           settings.LessonRecordKeepDays);
}

// Qt's own reports: its warnings (critical and fatal ones included) become WARN lines,
// its debug and info output INFO lines. ERROR stays for what the console itself finds
// wrong; a missing sound server, say, is already the player's own WARN.
// While the application object starts: the last thing Qt's platform layer reported,
// which says why no platform could start should it come to that.
bool g_bStartingGui = false;
std::string g_szPlatformWhy;

// Qt ends the program (abort, 134, and nothing on standard error but what went to the
// log) when no platform plugin starts. Said in one line instead, with what to do.
[[noreturn]] void NoPlatform(const QString& szFatal)
{
    const std::string why = g_szPlatformWhy.empty() ? szFatal.section(QLatin1Char('\n'), 0, 0).toStdString()
                                                    : g_szPlatformWhy;
    LOGE("wWinMain", "No window system: %s", why.c_str());
    std::fprintf(stderr,
                 "lumadesk: no window system could start (%s); for Wayland install qt6-wayland, for X11 set DISPLAY "
                 "(or choose one with QT_QPA_PLATFORM=wayland|xcb)\n",
                 why.c_str());
    std::fflush(stderr);
    std::_Exit(kExitNoPlatform);
}

void ErrorCallBack(QtMsgType type, const QMessageLogContext&, const QString& szMsg)
{
    if (g_bStartingGui) {
        if (type == QtFatalMsg)
            NoPlatform(szMsg);
        if (type == QtWarningMsg || type == QtCriticalMsg)
            g_szPlatformWhy = szMsg.simplified().toStdString();
    }
    if (type == QtDebugMsg || type == QtInfoMsg)
        LOGI("ErrorCallBack", "%s", szMsg.toLocal8Bit().constData());
    else
        LOGW("ErrorCallBack", "%s", szMsg.toLocal8Bit().constData());
}

// SIGTERM and SIGINT are this platform's close command for the console: they run the
// window's stop sequence on the GUI thread, as the close button does. The handler only
// writes to a pipe that the GUI thread watches.
int g_closePipe[2] = {-1, -1};

extern "C" void OnCloseSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(g_closePipe[1], &c, 1);
}

std::unique_ptr<QSocketNotifier> WatchCloseSignals(CLumadesk& mainWnd)
{
    if (pipe2(g_closePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_closePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &mainWnd, [&mainWnd] {
        char buf[16];
        while (read(g_closePipe[0], buf, sizeof(buf)) > 0) {
        }
        mainWnd.OnClose();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return notifier;
}

void StopWatchingCloseSignals()
{
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    for (int& fd : g_closePipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    setlocale(LC_ALL, "");
    OpenMonthlyLog();
    // Settings are read after the log is open, so that a bad value is reported in it.
    const Settings& settings = GetSettings();
    SetCodePages(settings.AnsiCodePage, settings.OemCodePage);

    if (argc != kArgCount) {
        LOGE("wWinMain", "CmdLine is wrong! or have not CmdLine!");
        return 14;
    }
    if (stSocketStartup() != 0) {
        LOGE("wWinMain", "Init new work failed!");
        return 15;
    }
    if (GetStartInfo(argv) != 0) {
        LOGE("wWinMain", "Get Start info failed!");
        return 16;
    }

    // libcurl's global set-up before any thread exists (the GUI's own threads included).
    if (CConnWebService::GlobalInit() != 0)
        LOGE("wWinMain", "Init web service client failed!");

    // The GUI kit: its reports, from those of its own start on, and the application object.
    qInstallMessageHandler(ErrorCallBack);
    g_bStartingGui = true;
    auto pApp = std::make_unique<QApplication>(argc, argv);
    g_bStartingGui = false;
    // Lets the desktop match the window to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("lumadesk"));
    InstallTranslations(QString::fromStdString(settings.Language));
    KitInstallFontSubstitutions();
    StartGuiProbe(); // only with LUMADESK_GUI_PROBE set (the benchmarks)

    BeginLessonRecord(settings, *g_StartInfo);
    auto pMainWnd = std::make_unique<CLumadesk>();
    // Watched from before creation, so that a close request during the course-server
    // login is not lost: it is handled once the loop runs.
    std::unique_ptr<QSocketNotifier> pCloseWatch = WatchCloseSignals(*pMainWnd);
    if (pMainWnd->Create() == 1)
        pApp->exec(); // returns when the main window has closed
    pCloseWatch.reset();
    StopWatchingCloseSignals();
    StopGuiProbe();

    ReleaseManagers();
    // Qt needs every widget gone before the application object, so the kit shuts down
    // after the main window object is destroyed rather than before the managers.
    pMainWnd.reset();
    qInstallMessageHandler(nullptr);
    pApp.reset();
    CConnWebService::GlobalCleanup();
    stSocketCleanup();
    remove("cvt_buf"); // a missing scratch file is not an error
    return 0;
}
