// SPDX-License-Identifier: MIT
// The fonts of the windows, with Japanese fonts of the desktop in place of missing ones.
#pragma once

#include <QFont>
#include <QString>

namespace WindowFonts {

// "ＭＳ Ｐゴシック" when installed, else a proportional Japanese font that is
// ("Noto Sans CJK JP" and its kin).
QString proportionalFamily();
// "ＭＳ ゴシック" when installed, else a fixed-pitch Japanese font that is
// ("Noto Sans Mono CJK JP" and its kin).
QString fixedFamily();

// Fonts with a height in pixels (already scaled for the screen).
QFont proportional(int pixelSize, bool bold = false);
QFont fixed(int pixelSize);

} // namespace WindowFonts
