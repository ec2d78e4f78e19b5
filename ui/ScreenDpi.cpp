// SPDX-License-Identifier: MIT
// Design sizes scaled for the screen a window is on.
#include "ScreenDpi.h"

#include "core/Dpi.h"

#include <QScreen>
#include <QWidget>

int screenPixelsPerInch(const QWidget& widget)
{
    const QScreen* screen = widget.screen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

int ScaleForDpi(int n, const QWidget& widget)
{
    return ScaleForDpi(n, screenPixelsPerInch(widget));
}
