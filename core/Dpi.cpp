// SPDX-License-Identifier: MIT
// Window sizes are designed at 96 pixels per inch and scaled to the screen's.
#include "Dpi.h"

#include <cmath>

int ScaleForDpi(int n, int pixelsPerInch)
{
    // The quotient of two integers is exact where it is a half, so lround rounds it away
    // from zero as intended.
    return static_cast<int>(std::lround(static_cast<double>(n) * pixelsPerInch / 96.0));
}
