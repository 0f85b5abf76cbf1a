#pragma once
// Settings: built-in defaults, then Lumadesk.ini (section Settings) in the configuration
// folder, then LUMADESK_* environment variables, the last winning.

#include <string>

struct Settings {
    std::string WebServiceUrl = "http://127.0.0.1/http/basic"; // LUMADESK_WEB_SERVICE_URL
    std::string LiveUserName = "teacher";                       // LUMADESK_LIVE_USER_NAME
    std::string LivePassword = "teacher";                       // LUMADESK_LIVE_PASSWORD (never logged)
    int RoomControlPort = 80;                                   // LUMADESK_ROOM_CONTROL_PORT
    std::string AnsiCodePage;                                   // LUMADESK_ANSI_CODEPAGE, empty = locale
    std::string OemCodePage;                                    // LUMADESK_OEM_CODEPAGE, empty = locale
    bool Reconnect = true;      // LUMADESK_RECONNECT: links come back after a loss (0: never)
    bool LessonRecord = true;   // LUMADESK_LESSON_RECORD: the lesson's journal and report (0: none)
    bool ConfirmClose = true;   // LUMADESK_CONFIRM_CLOSE: the close button asks while a lesson runs
    bool SendPictures = true;   // LUMADESK_SEND_PICTURES: the picture button sends the picture (0: logs it only)
    int Volume = 100;           // LUMADESK_VOLUME: the classroom sound's volume at start, 0 to 100
    std::string Language = "zh_CN"; // LUMADESK_LANGUAGE: zh_CN, en, or auto (from the locale)
    std::string LessonRecordDir; // LUMADESK_LESSON_RECORD_DIR; empty = $XDG_DATA_HOME/lumadesk/lessons
    int LessonRecordKeepDays = 0; // LUMADESK_LESSON_RECORD_KEEP_DAYS: older lesson folders removed at start; 0 keeps all
    std::string ConfigDir; // LUMADESK_CONFIG_DIR; else the program folder, or the user's
                           // $XDG_CONFIG_HOME/lumadesk when the program folder is not writable
};

// Loads the settings once (idempotent); later calls return the same values. The
// reference stays valid and unchanged for the whole run, across reloads.
const Settings& GetSettings();
// Reloads from the file and the environment (tests): GetSettings() gives the new values
// from then on; any thread may call both at once.
void ReloadSettings();
// Writes Volume into Lumadesk.ini for the next start (the values loaded stay as they
// are); false when the file could not be written.
bool SaveVolume(int nPercent);

// The folder that holds Source.ini and Lumadesk.ini (no trailing slash). It need not
// exist yet: whoever writes there first creates it.
std::string ConfigDir();
// The folder of the running program (no trailing slash).
std::string ProgramDir();
