// SPDX-License-Identifier: MIT
// The fonts of the windows.
#include "WindowFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace WindowFonts {
namespace {

// Chooses the first installed family from an ordered list of Japanese fonts and builds pixel-sized
// fonts from it. An empty family means that no candidate is installed, and each of the two font
// builders has its own fallback for that.
QString firstInstalled(const QStringList& candidates)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : candidates) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return QString();
}

} // namespace

QString proportionalFamily()
{
    // Looked up on the first call and kept until the program ends, so a font installed later is
    // not noticed. The font database needs the application object, which must exist before that
    // call.
    static const QString family =
        firstInstalled({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                        QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                        QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")});
    return family;
}

QString fixedFamily()
{
    static const QString family = firstInstalled({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                                                  QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic"),
                                                  QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")});
    return family;
}

QFont proportional(int pixelSize, bool bold)
{
    QFont font;
    const QString family = proportionalFamily();
    // Without a candidate the font keeps the application's default family.
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont fixed(int pixelSize)
{
    QFont font;
    const QString family = fixedFamily();
    // With no family to name, the hint steers Qt's font matching towards a monospaced one.
    if (family.isEmpty())
        font.setStyleHint(QFont::Monospace);
    else
        font.setFamily(family);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace WindowFonts
