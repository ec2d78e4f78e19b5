// SPDX-License-Identifier: MIT
// Window sizes are designed at 96 pixels per inch and scaled to the screen's.
#pragma once

// n × pixelsPerInch / 96, to the nearest whole number (halves away from zero).
int ScaleForDpi(int n, int pixelsPerInch);
