// SPDX-License-Identifier: MIT
// export-checkups: the checkup CSV export without dialogs, for scheduled exports.
#pragma once

#include <QStringList>
#include <QTextStream>

class Clock;

// How the progress of a run is shown on standard error.
enum class ProgressStyle {
    Terminal, // one line rewritten in place
    Lines,    // a line for every tenth of the way (a log file, cron's mail)
};

// export-checkups FILE [--mode auto|diff|full]: writes the CSV to FILE, then the checkup
// cache and LASTFETCH, as the window's export does. `auto` takes the difference run when the
// window would offer it and the full run otherwise; `diff` refuses (exit 1, with the reason)
// when the window would not offer it. Progress and the closing message go to `err`.
// Exit 0 when the file was written and not every patient asked failed, 1 otherwise, 2 on
// wrong usage.
int runExportCheckups(const QStringList& args, QTextStream& err, const Clock& clock, ProgressStyle style);

// Whether standard error is a terminal.
ProgressStyle progressStyleOfStderr();
