// Settings: defaults, Lumadesk.ini over them, environment over both.

#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Removed before each test, because the environment belongs to the process and one test's values
// would otherwise reach the next.
const char* const kVars[] = {"LUMADESK_WEB_SERVICE_URL", "LUMADESK_LIVE_USER_NAME", "LUMADESK_LIVE_PASSWORD",
                             "LUMADESK_ROOM_CONTROL_PORT", "LUMADESK_ANSI_CODEPAGE", "LUMADESK_OEM_CODEPAGE",
                             "LUMADESK_CONFIG_DIR", "LUMADESK_RECONNECT", "LUMADESK_LESSON_RECORD",
                             "LUMADESK_LESSON_RECORD_DIR", "LUMADESK_LESSON_RECORD_KEEP_DAYS", "LUMADESK_VOLUME"};

// Gives each test an empty config directory and an environment without overrides. It does not load
// anything: a test changes the file or the variables and then calls ReloadSettings, since
// GetSettings shows what was loaded last.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kVars)
            unsetenv(name);
        // The process id keeps test programs running at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("lumadesk_settings_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("LUMADESK_CONFIG_DIR", dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Replaces the whole file, so keys from an earlier call are gone. The temporary stream closes
    // at the end of the statement, so the text is on file before the next reload.
    void WriteIni(const std::string& text) { std::ofstream(dir / "Lumadesk.ini") << text; }

    fs::path dir;
};

TEST_F(SettingsTest, DefaultsWithoutFileOrEnvironment)
{
    // Needed even with nothing configured, as the values loaded by an earlier test may still be in
    // place.
    ReloadSettings();
    const Settings& s = GetSettings();
    EXPECT_EQ("http://127.0.0.1/http/basic", s.WebServiceUrl);
    EXPECT_FALSE(s.LiveUserName.empty());
    EXPECT_FALSE(s.LivePassword.empty());
    EXPECT_EQ(80, s.RoomControlPort);
    EXPECT_EQ("", s.AnsiCodePage);
    EXPECT_EQ("", s.OemCodePage);
    EXPECT_EQ(dir.string(), ConfigDir());
}

TEST_F(SettingsTest, FileOverDefaultsAndEnvironmentOverFile)
{
    WriteIni("[Settings]\n"
             "WebServiceUrl=http://127.0.0.2:8080/http/basic\n"
             "LiveUserName=\xE7\x8E\x8B\n" // 王, the file is UTF-8
             "LivePassword=from-file\n"
             "RoomControlPort=8081\n"
             "AnsiCodePage=GBK\n"
             "OemCodePage=CP936\n");
    ReloadSettings();
    EXPECT_EQ("http://127.0.0.2:8080/http/basic", GetSettings().WebServiceUrl);
    EXPECT_EQ("\xE7\x8E\x8B", GetSettings().LiveUserName);
    EXPECT_EQ("from-file", GetSettings().LivePassword);
    EXPECT_EQ(8081, GetSettings().RoomControlPort);
    EXPECT_EQ("GBK", GetSettings().AnsiCodePage);
    EXPECT_EQ("CP936", GetSettings().OemCodePage);

    // The file stays as it is, so each of these keys now has two different values and the checks
    // show which source wins.
    setenv("LUMADESK_WEB_SERVICE_URL", "http://127.0.0.3/http/basic", 1);
    setenv("LUMADESK_LIVE_USER_NAME", "env-user", 1);
    setenv("LUMADESK_LIVE_PASSWORD", "env-pass", 1);
    setenv("LUMADESK_ROOM_CONTROL_PORT", "18080", 1);
    setenv("LUMADESK_ANSI_CODEPAGE", "UTF-8", 1);
    setenv("LUMADESK_OEM_CODEPAGE", "ASCII", 1);
    ReloadSettings();
    const Settings& s = GetSettings();
    EXPECT_EQ("http://127.0.0.3/http/basic", s.WebServiceUrl);
    EXPECT_EQ("env-user", s.LiveUserName);
    EXPECT_EQ("env-pass", s.LivePassword);
    EXPECT_EQ(18080, s.RoomControlPort);
    EXPECT_EQ("UTF-8", s.AnsiCodePage);
    EXPECT_EQ("ASCII", s.OemCodePage);
}

// A refused port falls back one layer at a time: a bad one in the file leaves the default 80, a
// bad one in the environment leaves the file's 8081. 65536 is just past the range, and "80x" shows
// that a leading number is not enough.
TEST_F(SettingsTest, BadPortsKeepTheEarlierValue)
{
    WriteIni("[Settings]\nRoomControlPort=70000\n");
    ReloadSettings();
    EXPECT_EQ(80, GetSettings().RoomControlPort);
    WriteIni("[Settings]\nRoomControlPort=8081\n");
    for (const char* bad : {"0", "-1", "65536", "http", "80x"}) {
        setenv("LUMADESK_ROOM_CONTROL_PORT", bad, 1);
        ReloadSettings();
        EXPECT_EQ(8081, GetSettings().RoomControlPort) << bad;
    }
}

// 0 to 100, 100 by default; what the speaker button saves is read at the next start,
// and the environment still wins.
TEST_F(SettingsTest, VolumeIsAPercentSavedForTheNextStart)
{
    ReloadSettings();
    EXPECT_EQ(100, GetSettings().Volume);
    WriteIni("[Settings]\nVolume=120\n");
    ReloadSettings();
    EXPECT_EQ(100, GetSettings().Volume);
    WriteIni("[Settings]\nRoomControlPort=8081\nVolume=35\n");
    ReloadSettings();
    EXPECT_EQ(35, GetSettings().Volume);
    ASSERT_TRUE(SaveVolume(60));
    EXPECT_EQ(35, GetSettings().Volume); // the values loaded stay
    ReloadSettings();
    EXPECT_EQ(60, GetSettings().Volume);
    EXPECT_EQ(8081, GetSettings().RoomControlPort); // the rest of the file kept
    // Each bad value must leave the saved 60. For "101" this also tells ignoring from clamping,
    // which would give 100.
    for (const char* bad : {"-1", "101", "loud", ""}) {
        setenv("LUMADESK_VOLUME", bad, 1);
        ReloadSettings();
        EXPECT_EQ(60, GetSettings().Volume) << bad;
    }
    // The lowest valid volume has to count as a value, not as unset.
    setenv("LUMADESK_VOLUME", "0", 1);
    ReloadSettings();
    EXPECT_EQ(0, GetSettings().Volume);
}

TEST_F(SettingsTest, SwitchesAreOnByDefaultAndTakeOnlyClearValues)
{
    ReloadSettings();
    EXPECT_TRUE(GetSettings().Reconnect);
    EXPECT_TRUE(GetSettings().LessonRecord);
    EXPECT_EQ("", GetSettings().LessonRecordDir);

    WriteIni("[Settings]\nReconnect=0\nLessonRecord=off\nLessonRecordDir=/tmp/lessons\n");
    ReloadSettings();
    EXPECT_FALSE(GetSettings().Reconnect);
    EXPECT_FALSE(GetSettings().LessonRecord);
    EXPECT_EQ("/tmp/lessons", GetSettings().LessonRecordDir);

    // The environment wins; a value that is no switch keeps the file's.
    setenv("LUMADESK_RECONNECT", "1", 1);
    setenv("LUMADESK_LESSON_RECORD", "maybe", 1);
    ReloadSettings();
    EXPECT_TRUE(GetSettings().Reconnect);
    // The default is on, so off here proves that the file's value was kept and not the default
    // restored.
    EXPECT_FALSE(GetSettings().LessonRecord);
}

TEST_F(SettingsTest, LessonRecordKeepDaysTakesOnlyADayCount)
{
    ReloadSettings();
    EXPECT_EQ(0, GetSettings().LessonRecordKeepDays) << "keeps every lesson";
    WriteIni("[Settings]\nLessonRecordKeepDays=30\n");
    ReloadSettings();
    EXPECT_EQ(30, GetSettings().LessonRecordKeepDays);
    // The file's 30 must survive each of these: "3.5" is not cut down to 3, and 36501 is refused
    // as too large.
    for (const char* bad : {"-1", "ten", "3.5", "36501"}) {
        setenv("LUMADESK_LESSON_RECORD_KEEP_DAYS", bad, 1);
        ReloadSettings();
        EXPECT_EQ(30, GetSettings().LessonRecordKeepDays) << bad;
    }
    setenv("LUMADESK_LESSON_RECORD_KEEP_DAYS", "7", 1);
    ReloadSettings();
    EXPECT_EQ(7, GetSettings().LessonRecordKeepDays);
}

TEST_F(SettingsTest, ConfigDirDefaultsToTheProgramFolder)
{
    // SetUp points this variable at the temporary directory, so the fallback shows only once it is
    // gone.
    unsetenv("LUMADESK_CONFIG_DIR");
    ReloadSettings();
    char exe[4096] = {};
    // readlink adds no terminator; the zeroed array and the one byte held back provide it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    EXPECT_EQ(fs::path(exe).parent_path().string(), ProgramDir());
    EXPECT_EQ(ProgramDir(), ConfigDir());
}

} // namespace

// A worker reads the settings (the room-control port, the service's address) while the
// tests reload them on the GUI thread: what it reads is one whole set, old or new, and
// stays as it was read.
TEST_F(SettingsTest, ReadersOnOtherThreadsSeeOneWholeSetAcrossReloads)
{
    // Each address goes with one port, 18081 or 18082, so a mix of two loads is recognisable. The
    // strings are too long for the usual in-place storage of std::string, so their text lies in
    // separate memory.
    const std::string a = "http://127.0.0.1:18081/http/basic/a-long-enough-address";
    const std::string b = "http://127.0.0.1:18082/http/basic/another-long-address";
    setenv("LUMADESK_WEB_SERVICE_URL", a.c_str(), 1);
    setenv("LUMADESK_ROOM_CONTROL_PORT", "18081", 1);
    // The first pair is loaded before the reader starts, because the defaults would count as torn.
    ReloadSettings();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        for (; !stop; ++reads) {
            const Settings& s = GetSettings();
            const std::string url = s.WebServiceUrl;
            const int port = s.RoomControlPort;
            torn += !((url == a && port == 18081) || (url == b && port == 18082));
            // Reads through the same reference again: a reload in between must not alter a set
            // that a reader already holds.
            torn += s.WebServiceUrl != url; // changed under the reader's eyes
        }
    });
    // Waits for the first completed read, or all the reloads could be over before the thread gets
    // going.
    while (reads == 0)
        std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) {
        // Even rounds load the first pair and odd rounds the second. The last round is 999, so the
        // second address is the one expected at the end.
        const bool bOdd = i % 2;
        setenv("LUMADESK_WEB_SERVICE_URL", (bOdd ? b : a).c_str(), 1);
        setenv("LUMADESK_ROOM_CONTROL_PORT", bOdd ? "18082" : "18081", 1);
        ReloadSettings();
    }
    stop = true;
    // The reader uses this function's locals by reference, so it has to end before they go, and
    // before its count is final.
    reader.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(b, GetSettings().WebServiceUrl); // the last reload's
}
