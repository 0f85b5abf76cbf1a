// Installs the translators of the resolved language on the application object.

#include "platform/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "base/Log.h"
#include "platform/Settings.h"

namespace {

const QString kChinese = QStringLiteral("zh_CN");
const QString kEnglish = QStringLiteral("en");
QString s_current = kChinese; // written once on the GUI thread before other threads start

// Owned by the application object, which removes them with it.
bool Install(const QString& szName, const QString& szDir)
{
    // Parented to the application, so a loaded translator lives until the application goes; one
    // that fails to load is deleted at once.
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    if (!pTranslator->load(szName, szDir)) {
        LOGW("InstallTranslations", "No %s in %s", qUtf8Printable(szName), qUtf8Printable(szDir));
        delete pTranslator;
        return false;
    }
    QCoreApplication::installTranslator(pTranslator);
    return true;
}

} // namespace

// Gives back one of the two constants whatever the spelling, so " EN " becomes "en".
// InstallTranslations relies on that when it compares the result and builds file names from it. An
// empty setting means Chinese and is not logged.
QString ResolveLanguage(const QString& szSetting)
{
    const QString setting = szSetting.trimmed();
    if (setting.isEmpty() || setting.compare(kChinese, Qt::CaseInsensitive) == 0)
        return kChinese;
    if (setting.compare(kEnglish, Qt::CaseInsensitive) == 0)
        return kEnglish;
    if (setting.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        // Only the first entry decides: "zh-Hans-CN" gives zh_CN, "de-DE" gives en. An empty list
        // leaves an empty string, which has no zh prefix and so gives en.
        const QStringList languages = QLocale::system().uiLanguages();
        const QString first = languages.isEmpty() ? QString() : languages.constFirst();
        return first.startsWith(QLatin1String("zh"), Qt::CaseInsensitive) ? kChinese : kEnglish;
    }
    LOGW("ResolveLanguage", "Language is not zh_CN, en or auto: %s", qUtf8Printable(setting));
    return kChinese;
}

QString CurrentLanguage()
{
    return s_current;
}

QString TranslationsDir()
{
    return QString::fromStdString(ProgramDir()) + QStringLiteral("/translations");
}

QString InstallTranslations(const QString& szSetting)
{
    const QString language = ResolveLanguage(szSetting);
    // The source texts are Chinese already, so only another language needs our catalogue. Neither
    // Install result is checked: a missing file leaves those texts untranslated, and the other
    // catalogue is still tried.
    if (language != kChinese)
        Install(QStringLiteral("lumadesk_") + language, TranslationsDir());
    Install(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    LOGI("InstallTranslations", "Language: %s", qUtf8Printable(language));
    // Set even when a catalogue was missing, so CurrentLanguage() tells the language chosen, not
    // which files were loaded.
    s_current = language;
    return language;
}
