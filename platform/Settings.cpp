// Settings: built-in defaults, then Lumadesk.ini (section Settings) in the
// configuration folder, then the LUMADESK_* environment variables.

#include "platform/Settings.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "base/Log.h"

namespace {

std::mutex s_lock; // guards s_all and s_pCurrent
// Every set of settings loaded, never changed once made: a reload (tests) publishes a new
// one and keeps the old, so what another thread is reading from GetSettings() meanwhile
// (the room-control port on a worker, say) stays valid and whole.
std::vector<std::unique_ptr<const Settings>> s_all;
const Settings* s_pCurrent = nullptr;

const char* Env(const char* name)
{
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

// A port from a setting text; false when it is not 1 to 65535.
bool ParsePort(const QString& text, int* port)
{
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    *port = value;
    return true;
}

// A volume from a setting text; false when it is not 0 to 100.
bool ParseVolume(const QString& text, int* volume)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 100)
        return false;
    *volume = value;
    return true;
}

void ApplyVolume(const QString& text, const char* source, int* volume)
{
    if (!ParseVolume(text, volume))
        LOGW("LoadSettings", "Volume from %s is not 0 to 100: %s", source, text.toUtf8().constData());
}

void ApplyPort(const QString& text, const char* source, int* port)
{
    if (!ParsePort(text, port))
        LOGW("LoadSettings", "RoomControlPort from %s is not a port: %s", source, text.toUtf8().constData());
}

// A switch from a setting text: 0/1, false/true, no/yes, off/on; false when it is none.
bool ParseSwitch(const QString& text, bool* on)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on"))
        *on = true;
    else if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off"))
        *on = false;
    else
        return false;
    return true;
}

void ApplySwitch(const QString& text, const char* name, const char* source, bool* on)
{
    if (!ParseSwitch(text, on))
        LOGW("LoadSettings", "%s from %s is not 0 or 1: %s", name, source, text.toUtf8().constData());
}

// A count of days from a setting text; the earlier value kept when it is not 0 to 36500.
void ApplyDays(const QString& text, const char* name, const char* source, int* days)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok && value >= 0 && value <= 36500)
        *days = value;
    else
        LOGW("LoadSettings", "%s from %s is not a number of days: %s", name, source, text.toUtf8().constData());
}

void ReadFile(const std::string& path, Settings& s)
{
    QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Settings"));
    auto text = [&ini](const char* key, std::string& field) {
        QVariant value = ini.value(QLatin1String(key));
        if (value.isValid())
            field = value.toString().toStdString();
    };
    text("WebServiceUrl", s.WebServiceUrl);
    text("LiveUserName", s.LiveUserName);
    text("LivePassword", s.LivePassword);
    text("AnsiCodePage", s.AnsiCodePage);
    text("OemCodePage", s.OemCodePage);
    text("LessonRecordDir", s.LessonRecordDir);
    text("Language", s.Language);
    auto flag = [&ini](const char* key, bool& field) {
        QVariant value = ini.value(QLatin1String(key));
        if (value.isValid())
            ApplySwitch(value.toString(), key, "Lumadesk.ini", &field);
    };
    flag("Reconnect", s.Reconnect);
    flag("LessonRecord", s.LessonRecord);
    flag("ConfirmClose", s.ConfirmClose);
    flag("SendPictures", s.SendPictures);
    QVariant days = ini.value(QStringLiteral("LessonRecordKeepDays"));
    if (days.isValid())
        ApplyDays(days.toString(), "LessonRecordKeepDays", "Lumadesk.ini", &s.LessonRecordKeepDays);
    QVariant port = ini.value(QStringLiteral("RoomControlPort"));
    if (port.isValid())
        ApplyPort(port.toString(), "Lumadesk.ini", &s.RoomControlPort);
    QVariant volume = ini.value(QStringLiteral("Volume"));
    if (volume.isValid())
        ApplyVolume(volume.toString(), "Lumadesk.ini", &s.Volume);
    ini.endGroup();
}

void ReadEnvironment(Settings& s)
{
    auto text = [](const char* name, std::string& field) {
        if (const char* value = Env(name))
            field = value;
    };
    text("LUMADESK_WEB_SERVICE_URL", s.WebServiceUrl);
    text("LUMADESK_LIVE_USER_NAME", s.LiveUserName);
    text("LUMADESK_LIVE_PASSWORD", s.LivePassword);
    text("LUMADESK_ANSI_CODEPAGE", s.AnsiCodePage);
    text("LUMADESK_OEM_CODEPAGE", s.OemCodePage);
    text("LUMADESK_LESSON_RECORD_DIR", s.LessonRecordDir);
    text("LUMADESK_LANGUAGE", s.Language);
    auto flag = [](const char* name, bool& field) {
        if (const char* value = Env(name))
            ApplySwitch(QString::fromUtf8(value), name, name, &field);
    };
    flag("LUMADESK_RECONNECT", s.Reconnect);
    flag("LUMADESK_LESSON_RECORD", s.LessonRecord);
    flag("LUMADESK_CONFIRM_CLOSE", s.ConfirmClose);
    flag("LUMADESK_SEND_PICTURES", s.SendPictures);
    if (const char* days = Env("LUMADESK_LESSON_RECORD_KEEP_DAYS"))
        ApplyDays(QString::fromUtf8(days), "LUMADESK_LESSON_RECORD_KEEP_DAYS", "LUMADESK_LESSON_RECORD_KEEP_DAYS",
                  &s.LessonRecordKeepDays);
    if (const char* port = Env("LUMADESK_ROOM_CONTROL_PORT"))
        ApplyPort(QString::fromUtf8(port), "LUMADESK_ROOM_CONTROL_PORT", &s.RoomControlPort);
    if (const char* volume = Env("LUMADESK_VOLUME"))
        ApplyVolume(QString::fromUtf8(volume), "LUMADESK_VOLUME", &s.Volume);
}

// The program's folder, as on a teacher's desk where the console lives in a folder of
// its own; an installed console (its folder not writable) keeps its files in the
// user's configuration folder instead, $XDG_CONFIG_HOME/lumadesk or ~/.config/lumadesk.
std::string DefaultConfigDir()
{
    const std::string program = ProgramDir();
    if (access(program.c_str(), W_OK) == 0)
        return program;
    const char* xdg = Env("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') // relative values are to be ignored (XDG base directories)
        return std::string(xdg) + "/lumadesk";
    if (const char* home = Env("HOME"))
        return std::string(home) + "/.config/lumadesk";
    return program;
}

Settings Load()
{
    Settings s;
    const char* dir = Env("LUMADESK_CONFIG_DIR");
    s.ConfigDir = dir ? dir : DefaultConfigDir();
    while (s.ConfigDir.size() > 1 && s.ConfigDir.back() == '/')
        s.ConfigDir.pop_back();
    ReadFile(s.ConfigDir + "/Lumadesk.ini", s);
    ReadEnvironment(s);
    return s;
}

} // namespace

const Settings& GetSettings()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_pCurrent) {
        s_all.push_back(std::make_unique<const Settings>(Load()));
        s_pCurrent = s_all.back().get();
    }
    return *s_pCurrent;
}

void ReloadSettings()
{
    auto pLoaded = std::make_unique<const Settings>(Load());
    std::lock_guard<std::mutex> guard(s_lock);
    s_pCurrent = pLoaded.get();
    s_all.push_back(std::move(pLoaded));
}

bool SaveVolume(int nPercent)
{
    QSettings ini(QString::fromStdString(ConfigDir() + "/Lumadesk.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Settings/Volume"), std::clamp(nPercent, 0, 100));
    ini.sync();
    return ini.status() == QSettings::NoError;
}

std::string ConfigDir()
{
    return GetSettings().ConfigDir;
}

std::string ProgramDir()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : exe.substr(0, slash);
}
