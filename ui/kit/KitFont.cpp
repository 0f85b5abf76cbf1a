// Font creation and the substitution of the Chinese face names.

#include "ui/kit/KitFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

// Serif ("Song") faces first for the Song and FangSong names, sans-serif as fallback;
// the default face is the sans-serif one, which reads better at small sizes.
const QStringList& SerifCandidates()
{
    static const QStringList faces = {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                                      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback")};
    return faces;
}

const QStringList& SansCandidates()
{
    static const QStringList faces = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                                      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback")};
    return faces;
}

QString DefaultFace()
{
    static const QString face = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& f : SansCandidates())
            if (installed.contains(f))
                return f;
        return QString(); // the platform's default
    }();
    return face;
}

} // namespace

void KitInstallFontSubstitutions()
{
    for (const char* name : {"宋体", "SimSun", "仿宋", "FangSong", "新宋体", "NSimSun"})
        QFont::insertSubstitutions(QString::fromUtf8(name), SerifCandidates());
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), SansCandidates());
}

QFont KitCreateFont(int iSize, bool bBold, const QString& szFace)
{
    QFont font(szFace.isEmpty() ? DefaultFace() : szFace);
    font.setPixelSize(iSize > 0 ? iSize : 12);
    font.setBold(bBold);
    return font;
}
