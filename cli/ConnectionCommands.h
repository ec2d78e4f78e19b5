// SPDX-License-Identifier: MIT
// The command line's connection command: test-connection, the settings window's connection test without a screen.
#pragma once

#include <QTextStream>

// The connection test with the saved settings of the installation folder, as the settings
// window would run it right after opening: same address rule, log lines and "Res.txt".
// Prints the result text ("ログイン成功 Code=200") on `out` for status 200; otherwise the
// result text, or "エラー: " + message and then the advice, on `err`.
// Exit status 0 only on status 200, 1 otherwise.
int runTestConnection(QTextStream& out, QTextStream& err);
