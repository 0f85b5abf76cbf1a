// A whole lesson, end to end: the built console under a private Xvfb against the
// simulated classroom (in this process), driven the way a teacher drives it. The video
// area shows the test picture, a student's chat reaches the talk page, a roll call and
// an assignment with its statistics go through, and the close button's stop sequence
// shows on the wire before the process exits 0 without its scratch file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "live/LiveServer.h"
#include "live/TestPicture.h"
#include "tests/common/ChildProcess.h"
#include "tests/e2e/XDisplay.h"
#include "web/CourseWebService.h"
#include "web/RoomControlService.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The console's window: 1080 x 800 at 0,0 (no window manager), its parts in window
// coordinates.
constexpr int kWidth = 1080, kHeight = 800;
struct Rect {
    int x0, y0, x1, y1;
};
constexpr Rect kVideo = {2, 130, 714, 548};
constexpr Rect kCaption = {2, 110, 714, 130};
constexpr Rect kChat = {716, 178, 1076, 610};     // talk page: the chat display
constexpr Rect kTreeRows = {716, 142, 1076, 190}; // homework page: the row under the first question
constexpr Rect kStatus = {836, 770, 1072, 790};   // member list page: the roll-call status text
constexpr int kTabTalkX = 825, kTabMembersX = 899, kTabHomeworkX = 973, kTabY = 72;
constexpr int kTabMarkY = 103;                    // the current tab's orange line
constexpr sim::Rgb kTabMarkColour = {0xF2, 0xA1, 0x2E};
constexpr int kRowTop = 111, kRowHeight = 40;      // member list page: the rows
constexpr Rect kMicIcon = {1026, 10, 1046, 30};    // a student row's microphone, in the row
constexpr sim::Rgb kSelectedRowColour = {0x30, 0x8D, 0xC7}; // homework page: the current row
constexpr int kPageButtonX = 760, kPageButtonY = 780; // 全体点名 / 布置作业
constexpr int kFirstRowX = 860, kFirstRowY = 126;
constexpr int kCloseX = 1052, kCloseY = 11;
constexpr int kChangeX = 690, kChangeY = 120;       // 更换 / 取消 at the caption's right end
constexpr Rect kAddrBox = {294, 310, 422, 334};      // the data-source panel's address box
constexpr sim::Rgb kAddrBoxColour = {0xE9, 0xF4, 0xFF}; // COLORREF 0xfff4e9

// A step's name, in the failure's trace and at once on stdout: when CTest ends a stuck run
// the output so far is all there is, and it then shows which step it was.
#define STEP(name)                                                                          \
    SCOPED_TRACE(name);                                                                     \
    std::printf("step: %s\n", name)

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

bool Near(uint32_t pixel, sim::Rgb want, int tolerance = 48)
{
    return std::abs(e2e::Image::R(pixel) - want.r) <= tolerance && std::abs(e2e::Image::G(pixel) - want.g) <= tolerance &&
           std::abs(e2e::Image::B(pixel) - want.b) <= tolerance;
}

int Luma(uint32_t p)
{
    return (e2e::Image::R(p) + e2e::Image::G(p) + e2e::Image::B(p)) / 3;
}

// Pixels of the rectangle that differ between two grabs.
int Changed(const e2e::Image& a, const e2e::Image& b, Rect r)
{
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            n += a.At(x, y) != b.At(x, y);
    return n;
}

// Pixels of the rectangle darker than `below` (text on the pages' light background).
int Dark(const e2e::Image& image, Rect r, int below = 128)
{
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            n += Luma(image.At(x, y)) < below;
    return n;
}

// The decoded picture inside the video area: the box of its pixels that are not the
// black of the area itself.
bool PictureBox(const e2e::Image& image, Rect* box)
{
    Rect b = {kVideo.x1, kVideo.y1, kVideo.x0, kVideo.y0};
    for (int y = kVideo.y0; y < kVideo.y1; ++y)
        for (int x = kVideo.x0; x < kVideo.x1; ++x)
            if (Luma(image.At(x, y)) > 24) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
    *box = b;
    return b.x1 - b.x0 > 320 && b.y1 - b.y0 > 180;
}

int FrameNumber(const e2e::Image& image, Rect box)
{
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    std::vector<uint32_t> rgb32(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb32[static_cast<size_t>(y) * w + x] = 0xFF000000u | image.At(box.x0 + x, box.y0 + y);
    return sim::ReadFrameNumber(reinterpret_cast<const uint8_t*>(rgb32.data()), w * 4, w, h);
}

// Whether the tab at x is drawn as the current one (its page is drawn in the same flush).
bool TabShown(const e2e::Image& image, int tabX)
{
    return Near(image.At(tabX, kTabMarkY), kTabMarkColour, 40);
}

// Whether member row `row` (0: the teacher) shows a student's microphone.
bool MemberListed(const e2e::Image& image, int row)
{
    int blue = 0;
    for (int y = kMicIcon.y0; y < kMicIcon.y1; ++y)
        for (int x = kMicIcon.x0; x < kMicIcon.x1; ++x) {
            const uint32_t p = image.At(x, kRowTop + row * kRowHeight + y);
            blue += e2e::Image::B(p) > 150 && e2e::Image::R(p) < 100;
        }
    return blue > 10;
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

class ClassroomE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::setvbuf(stdout, nullptr, _IOLBF, 0); // see STEP
        if (!e2e::HavePath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
        ASSERT_TRUE(e2e::HavePath("xwd")) << "xwd is missing (x11-apps)";
        ASSERT_TRUE(e2e::HavePath("xdotool")) << "xdotool is missing";

        dir = fs::current_path() / ("e2e_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "run");
        fs::create_directories(dir / "config");
        // 127.0.0.1 as the default source: the video plays at once.
        std::ofstream(dir / "config" / "Source.ini") << "[Source]\nDefAddr=16777343\nAddrNum=0\n";
        // A scratch file left by an earlier run: a normal exit removes it.
        std::ofstream(dir / "run" / "cvt_buf") << "left over";

        lesson = sim::Lesson::Default(3);
        lesson.Join("s01"); // in before the teacher: the first list names the teacher and s01
        sim::CourseServer::Options courseOptions;
        courseOptions.firstJoinMs = 2500; // the talk page is grabbed empty before the first chat
        courseOptions.joinGapMs = 300;
        courseOptions.actGapMs = 1500;
        courseOptions.answerGapMs = 100;
        courseOptions.rollCallAbsent = 1;
        course = std::make_unique<sim::CourseServer>(lesson, courseOptions);
        sim::RoomControlService::Options roomOptions;
        roomOptions.port = 0;
        room = std::make_unique<sim::RoomControlService>(roomOptions);
        sim::CourseWebService::Options webOptions;
        webOptions.port = 0;
        web = std::make_unique<sim::CourseWebService>(lesson, webOptions);
        live = std::make_unique<sim::LiveServer>();
        ASSERT_TRUE(live->Start());
        ASSERT_TRUE(room->Start());
        ASSERT_TRUE(web->Start());
        ASSERT_TRUE(course->Start());
        ASSERT_TRUE(x.Start(kWidth, kHeight));
    }

    void TearDown() override
    {
        std::printf("step: tear-down\n");
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (course)
            course->Stop();
        if (web)
            web->Stop();
        if (room)
            room->Stop();
        if (live)
            live->Stop();
        x.Stop();
        if (!HasFailure())
            fs::remove_all(dir);
        else
            std::printf("kept for reading: %s\n", dir.c_str());
    }

    void StartConsole()
    {
        const std::vector<std::string> args = {"rtmp://127.0.0.1/live", "127.0.0.1", lesson.teacherId,
                                               lesson.teacherName,      lesson.liveId, "初二物理 · 光的折射",
                                               "2026-12-18 09:00",      "2026-12-18 09:45"};
        pid = testkit::StartProgram(LUMADESK_BINARY, dir / "run", args,
                                    {{"QT_QPA_PLATFORM", "xcb"},
                                     {"DISPLAY", x.Display()},
                                     {"LUMADESK_CONFIG_DIR", (dir / "config").string()},
                                     {"LUMADESK_WEB_SERVICE_URL", web->Url()},
                                     {"LUMADESK_ROOM_CONTROL_PORT", std::to_string(room->Port())}});
        ASSERT_GT(pid, 0);
    }

    std::string Log() const
    {
        std::string all;
        if (!fs::exists(dir / "run" / "Log"))
            return all;
        for (const auto& entry : fs::directory_iterator(dir / "run" / "Log")) {
            std::ifstream in(entry.path());
            all.append(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }

    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    std::vector<sim::HttpRequest> WebRequests(int code) const
    {
        std::vector<sim::HttpRequest> out;
        for (const sim::HttpRequest& r : web->Requests())
            if (r.msgCode == code)
                out.push_back(r);
        return out;
    }

    std::vector<sim::HttpRequest> RoomRequests(int code) const
    {
        std::vector<sim::HttpRequest> out;
        for (const sim::HttpRequest& r : room->Requests())
            if (r.msgCode == code)
                out.push_back(r);
        return out;
    }

    // Exit code; -1 when the console did not end in time (it is then killed), -2 when
    // it did not exit by itself.
    int WaitExit(std::chrono::seconds limit)
    {
        const int code = testkit::WaitExit(pid, limit);
        pid = -1;
        return code;
    }

    void Click(int px, int py, int button = 1) { ASSERT_TRUE(x.Click(window, px, py, button)); }

    // Clicks a tab and waits until it is drawn as the current one.
    void ShowTab(int tabX)
    {
        Click(tabX, kTabY);
        ASSERT_TRUE(WaitUntil([&] { return TabShown(x.Grab(), tabX); }, 5s)) << "the tab at " << tabX << " is not shown";
    }

    fs::path dir;
    sim::Lesson lesson;
    std::unique_ptr<sim::LiveServer> live;
    std::unique_ptr<sim::RoomControlService> room;
    std::unique_ptr<sim::CourseWebService> web;
    std::unique_ptr<sim::CourseServer> course;
    e2e::Xvfb x;
    pid_t pid = -1;
    std::string window;
};

TEST_F(ClassroomE2e, ALessonFromStartToCloseButton)
{
    const auto launched = Clock::now();
    StartConsole();
    ASSERT_TRUE(WaitUntil([&] { return !(window = x.FindWindow("Lumadesk")).empty(); }, 15s)) << "no window";
    const auto shownMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - launched).count();
    std::printf("window shown %lld ms after launch\n", static_cast<long long>(shownMs));
    RecordProperty("window_shown_ms", static_cast<int>(shownMs));

    // The talk page before any student has said a word, once the window is painted.
    e2e::Image quiet;
    ASSERT_TRUE(WaitUntil([&] { return (quiet = x.Grab()).width == kWidth && Dark(quiet, kChat) < 500; }, 5s))
        << "the talk page is not drawn";
    ASSERT_FALSE(LogHas("Recv chat data from")) << "the first chat came before the window: script too fast";

    {
        STEP("video: the test picture in the video area, moving");
        ASSERT_TRUE(WaitUntil([&] { return live->Media().videoFrames > 25; }, 10s)) << "no media sent";
        e2e::Image image;
        Rect box{};
        ASSERT_TRUE(WaitUntil([&] { return PictureBox(image = x.Grab(), &box); }, 10s)) << "the video area stays black";
        const int w = box.x1 - box.x0, h = box.y1 - box.y0;
        for (const sim::PictureArea& area : sim::kPictureAreas) {
            const int cx = box.x0 + w * (area.x0 + area.x1) / 32, cy = box.y0 + h * (area.y0 + area.y1) / 32;
            EXPECT_TRUE(Near(image.At(cx, cy), area.colour))
                << area.name << " area at " << cx << "," << cy << " is " << std::hex << image.At(cx, cy);
        }
        const int cx = box.x0 + w * 8 / 16, cy = box.y0 + h * 11 / 16; // the grey between clock and numbers
        EXPECT_TRUE(Near(image.At(cx, cy), sim::kPictureBackground, 24)) << std::hex << image.At(cx, cy);
        const int first = FrameNumber(image, box);
        EXPECT_GE(first, 0);
        e2e::Image later;
        EXPECT_TRUE(WaitUntil([&] { return FrameNumber(later = x.Grab(), box) > first; }, 5s))
            << "the picture does not move";

        // The caption above the video: light text on a black line.
        int black = 0, light = 0;
        for (int y = kCaption.y0 + 2; y < kCaption.y1 - 2; ++y)
            for (int px = kCaption.x0; px < kCaption.x1; ++px) {
                const int l = Luma(later.At(px, y));
                black += l < 24;
                light += l > 160;
            }
        const int all = (kCaption.y1 - kCaption.y0 - 4) * (kCaption.x1 - kCaption.x0);
        EXPECT_GT(black, all * 8 / 10) << "the caption's line is not black";
        EXPECT_GT(light, 100) << "no caption text";
        EXPECT_TRUE(LogHas("Conn source success,update layout!"));
    }

    {
        STEP("更换 while the video plays: the address box stands over the picture");
        const auto boxShown = [](const e2e::Image& image) {
            int n = 0;
            for (int y = kAddrBox.y0; y < kAddrBox.y1; ++y)
                for (int px = kAddrBox.x0; px < kAddrBox.x1; ++px)
                    n += Near(image.At(px, y), kAddrBoxColour, 12);
            return n > (kAddrBox.x1 - kAddrBox.x0) * (kAddrBox.y1 - kAddrBox.y0) / 2;
        };
        ASSERT_FALSE(boxShown(x.Grab()));
        Click(kChangeX, kChangeY);
        e2e::Image shown;
        ASSERT_TRUE(WaitUntil([&] { return boxShown(shown = x.Grab()); }, 5s)) << "the address box is not drawn";
        // Many pictures later, drawn around it, it is still there.
        const int frames = live->Media().videoFrames;
        ASSERT_TRUE(WaitUntil([&] { return live->Media().videoFrames > frames + 12; }, 5s));
        e2e::Image over;
        ASSERT_TRUE(WaitUntil([&] { return Changed(shown, over = x.Grab(), kVideo) > 500; }, 5s))
            << "no picture drawn since the address box showed";
        EXPECT_TRUE(boxShown(over)) << "pictures were drawn over the address box";
        Rect box{};
        EXPECT_TRUE(PictureBox(over, &box)) << "the picture went away around the panel";
        Click(kChangeX, kChangeY); // 取消: the picture takes the place back
        EXPECT_TRUE(WaitUntil([&] { return !boxShown(x.Grab()); }, 5s));
    }

    {
        STEP("chat: a student's first words reach the talk page");
        ASSERT_TRUE(WaitUntil([&] { return LogHas("Recv chat data from: s01"); }, 15s));
        e2e::Image talk;
        EXPECT_TRUE(WaitUntil([&] { return Changed(quiet, talk = x.Grab(), kChat) > 200; }, 5s))
            << "the chat display did not change";
        EXPECT_TRUE(WaitUntil([&] { return Dark(talk = x.Grab(), kChat) > Dark(quiet, kChat) + 100; }, 5s))
            << "no text in the chat display";
    }

    {
        STEP("roll call: 全体点名 on the members tab");
        ASSERT_TRUE(WaitUntil([&] { return lesson.Joined().size() == 3 && WebRequests(20001).size() >= 3; }, 10s));
        ShowTab(kTabMembersX);
        ASSERT_TRUE(WaitUntil([&] { return MemberListed(x.Grab(), 3); }, 5s)) << "the three students are not listed";
        Click(kPageButtonX, kPageButtonY);
        ASSERT_TRUE(WaitUntil([&] { return !course->Frames(11).empty(); }, 5s)) << "no roll-call message";
        EXPECT_EQ("E8 03 00 00 ", Hex(course->Frames(11).front().body)); // roll call 1000, little-endian
    }
    const auto rollCallAt = Clock::now();

    {
        STEP("homework: assign the first question, then fetch its statistics");
        ASSERT_FALSE(WebRequests(20002).empty());
        ShowTab(kTabHomeworkX);
        Click(kFirstRowX, kFirstRowY);
        ASSERT_TRUE(WaitUntil([&] { return Near(x.Grab().At(1000, kFirstRowY), kSelectedRowColour, 40); }, 5s))
            << "the first question is not the current row";
        Click(kPageButtonX, kPageButtonY);
        ASSERT_TRUE(WaitUntil([&] { return !course->Frames(10).empty(); }, 5s)) << "no homework message";
        EXPECT_EQ("hw001", course->Frames(10).front().body);
        ASSERT_TRUE(WaitUntil([&] { return lesson.StatsOf("hw001").answered == 3; }, 5s));
        const e2e::Image before = x.Grab();
        const int windows = x.CountWindows(pid);
        // The context menu, then its last item 获取作业结果 from the keyboard, once the menu
        // is mapped. Keys that come before its keyboard grab go to the page: then once more
        // (on the first row, Up does nothing and Return only opens the question).
        bool requested = false;
        for (int attempt = 0; attempt < 3 && !requested; ++attempt) {
            Click(kFirstRowX, kFirstRowY, 3);
            ASSERT_TRUE(WaitUntil([&] { return x.CountWindows(pid) > windows; }, 5s)) << "no context menu";
            ASSERT_TRUE(x.Keys({"Up", "Return"}));
            requested = WaitUntil([&] { return !WebRequests(20003).empty(); }, 3s);
            if (!requested) {
                x.Keys({"Escape"});
                WaitUntil([&] { return x.CountWindows(pid) == windows; }, 2s);
            }
        }
        ASSERT_TRUE(requested) << "no statistics request";
        EXPECT_NE(std::string::npos,
                  WebRequests(20003).front().body.find("<HomeWorkID>hw001</HomeWorkID>"));
        // The menu gone and the answer shown.
        EXPECT_TRUE(WaitUntil(
            [&] { return x.CountWindows(pid) == windows && Changed(before, x.Grab(), kTreeRows) > 200; }, 5s))
            << "no statistics line under the question";
        EXPECT_TRUE(LogHas("Fix up homework: hw001"));
        EXPECT_EQ(1u, course->Frames(10).size());
    }

    {
        STEP("roll-call result, polled 15 s after the start");
        ASSERT_TRUE(WaitUntil([&] { return LogHas("Get named result success!"); }, 25s));
        const auto polled = Clock::now() - rollCallAt;
        EXPECT_GE(polled, 14s) << "polled before the 15 s were up";
        const std::vector<sim::HttpRequest> polls = WebRequests(20005);
        ASSERT_EQ(1u, polls.size());
        EXPECT_NE(std::string::npos, polls.front().body.find("<CallNameID>1000</CallNameID>"));
        EXPECT_EQ(2, lesson.RollCallAnswers(1000)); // of 3 expected: one student is absent
        ShowTab(kTabMembersX);
        EXPECT_TRUE(WaitUntil([&] { return Dark(x.Grab(), kStatus) > 20; }, 5s))
            << "no roll-call result under the member list";
        Click(kTabTalkX, kTabY);
    }

    {
        STEP("the close button's stop sequence");
        ASSERT_EQ(1u, RoomRequests(30008).size()) << "push switched on once at start";
        const size_t recordsBefore = course->Records().size();
        Click(kCloseX, kCloseY);
        EXPECT_EQ(0, WaitExit(15s));
        EXPECT_FALSE(fs::exists(dir / "run" / "cvt_buf"));

        // Course server: one last heartbeat, then close course, then the end of the session.
        ASSERT_TRUE(course->WaitFor(
            [](const std::vector<sim::CourseRecord>& r) {
                return !r.empty() && r.back().kind == sim::CourseRecord::Kind::Closed;
            },
            2000));
        const std::vector<sim::CourseRecord> records = course->Records();
        ASSERT_GE(records.size(), recordsBefore + 3);
        const size_t n = records.size();
        EXPECT_EQ(sim::CourseRecord::Kind::Frame, records[n - 3].kind);
        EXPECT_EQ(100, records[n - 3].type) << "no last heartbeat";
        EXPECT_EQ(15, records[n - 2].type) << "no close course";
        EXPECT_EQ("00 00 0F 00 ", Hex(records[n - 2].raw));
        EXPECT_LT(records[n - 2].at - records[n - 3].at, 1s);
        EXPECT_EQ("eof", records[n - 1].body);

        // Room control: pushing switched off with the lesson's URL.
        const std::vector<sim::HttpRequest> push = RoomRequests(30008);
        ASSERT_EQ(2u, push.size());
        EXPECT_NE(std::string::npos, push[0].body.find("<bPushStream>1</bPushStream>"));
        EXPECT_NE(std::string::npos, push[1].body.find("<bPushStream>0</bPushStream>"));
        EXPECT_NE(std::string::npos, push[1].body.find("rtmp://127.0.0.1/live/" + lesson.liveId));
        EXPECT_FALSE(room->Pushing());

        // Live server: play stopped before the control link closed.
        const std::vector<sim::ControlRequest> control = live->Requests();
        ASSERT_FALSE(control.empty());
        EXPECT_EQ(34104, control.back().msgCode);
        EXPECT_NE(std::string::npos, control.back().text.find("<Action>0</Action>"));
        EXPECT_FALSE(live->IsStreaming());

        const std::string log = Log();
        const size_t stop = log.find("Stop client manager,send close course to serv!");
        EXPECT_NE(std::string::npos, stop);
        EXPECT_NE(std::string::npos, log.find("Send close msg to course serv!", stop));
    }
}

} // namespace
