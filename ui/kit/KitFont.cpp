// Font creation and the substitution of the Chinese face names.

#include "ui/kit/KitFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

// One family for every text of the window: the sans-serif CJK face, which reads better
// at small sizes. The Song and FangSong names map to it as well: their serif faces, bold,
// stood out from everything around them.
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
        QFont::insertSubstitutions(QString::fromUtf8(name), SansCandidates());
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), SansCandidates());
}

QFont KitCreateFont(int iSize, bool bBold, const QString& szFace)
{
    QFont font(szFace.isEmpty() ? DefaultFace() : szFace);
    font.setPixelSize(iSize > 0 ? iSize : 12);
    font.setBold(bBold);
    return font;
}
