// SPDX-License-Identifier: MIT
// Design sizes scaled for the screen a window is on.
#pragma once

class QWidget;

// The logical pixels per inch of the screen `widget` is on, to the nearest whole number;
// 96 (the design resolution) while it is on none.
int screenPixelsPerInch(const QWidget& widget);

// A size designed at 96 pixels per inch, scaled for the screen `widget` is on (core/Dpi.h).
int ScaleForDpi(int n, const QWidget& widget);
