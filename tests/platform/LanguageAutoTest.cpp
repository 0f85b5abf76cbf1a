// The Language setting against the locale: what `auto` picks for a user's locale
// variables, and that an explicit setting wins over any locale. Qt reads the locale once
// per process, so each case is a run of this program in that environment.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

#include "platform/Settings.h"
#include "platform/Translation.h"

namespace {

// Set in the runs that only print the language the setting resolves to.
constexpr char kPrintVar[] = "LUMADESK_TEST_PRINT_LANGUAGE";

struct Case {
    const char* szSetting; // LUMADESK_LANGUAGE; nullptr: not set
    const char* szLang;
    const char* szLcAll;
    const char* szLanguage; // GNU LANGUAGE, the first of the UI languages
    const char* szWant;
};

QString LanguageIn(const Case& c)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LUMADESK_LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    const auto put = [&env](const char* name, const char* value) {
        if (value)
            env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    };
    put("LUMADESK_LANGUAGE", c.szSetting);
    put("LANG", c.szLang);
    put("LC_ALL", c.szLcAll);
    put("LANGUAGE", c.szLanguage);
    env.insert(QString::fromLatin1(kPrintVar), QStringLiteral("1"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationFilePath(), {});
    if (!run.waitForFinished(10000) || run.exitCode() != 0)
        return QStringLiteral("(run failed: %1)").arg(QString::fromLocal8Bit(run.readAllStandardError()));
    return QString::fromLatin1(run.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(LanguageSetting, AutoFollowsTheLocaleAndAnExplicitSettingWins)
{
    const Case cases[] = {
        {"auto", "zh_CN.UTF-8", nullptr, nullptr, "zh_CN"},
        {"auto", "zh_TW.UTF-8", nullptr, nullptr, "zh_CN"}, // any Chinese
        {"Auto", "zh_SG.UTF-8", nullptr, nullptr, "zh_CN"},
        {"auto", "en_GB.UTF-8", nullptr, nullptr, "en"},
        {"auto", "de_DE.UTF-8", nullptr, nullptr, "en"}, // no catalogue of its own: English
        {"auto", "C", nullptr, nullptr, "en"},
        {"auto", "en_US.UTF-8", "zh_CN.UTF-8", nullptr, "zh_CN"}, // LC_ALL over LANG
        {"auto", "zh_CN.UTF-8", nullptr, "en_US:zh_CN", "en"},    // LANGUAGE's first
        {"en", "zh_CN.UTF-8", "zh_CN.UTF-8", "zh_CN", "en"},
        {"zh_CN", "en_US.UTF-8", "en_US.UTF-8", "en", "zh_CN"},
        {nullptr, "en_US.UTF-8", nullptr, nullptr, "zh_CN"}, // the default is Chinese, not auto
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIn(c).toStdString(), c.szWant)
            << "Language=" << (c.szSetting ? c.szSetting : "(unset)") << " LANG=" << c.szLang
            << " LC_ALL=" << (c.szLcAll ? c.szLcAll : "") << " LANGUAGE=" << (c.szLanguage ? c.szLanguage : "");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kPrintVar)) {
        std::printf("%s\n", qPrintable(ResolveLanguage(QString::fromStdString(GetSettings().Language))));
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
