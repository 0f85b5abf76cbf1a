#pragma once
// The language of the window, the lesson report and Qt's own dialogs: setting Language,
// "zh_CN" (the source texts, no translation of ours), "en", or "auto" from the locale.

#include <QString>

// "zh_CN" or "en" for a Language setting; "auto" follows the system locale's first UI
// language (Chinese for any zh, English for anything else). Another value is reported
// in the log and gives "zh_CN".
QString ResolveLanguage(const QString& szSetting);

// Loads and installs lumadesk_<lang>.qm from the translations folder beside the program
// (none for zh_CN) and Qt's own qtbase_<lang>.qm; call once after the application object
// exists. Returns the resolved language. A missing catalogue is logged, the texts then
// stay Chinese.
QString InstallTranslations(const QString& szSetting);

// The language installed last ("zh_CN" before any).
QString CurrentLanguage();

// The folder the program's .qm files are looked up in.
QString TranslationsDir();
