// SPDX-License-Identifier: MIT
// Tolvane's tidy-up at start: the hidden temporary files of writes that never finished.
#pragma once

#include <QDateTime>
#include <QStringList>

// The folders Tolvane replaces its files in: the installation folder (settings, caches,
// response files) and the personal certificate store.
QStringList interruptedWriteFolders();

// Removes, from those folders, the temporary files that an interrupted replacement left (the
// names of isInterruptedWriteName only): regular files of the current user, last written more
// than 24 hours before `now`. Each removal is logged. A folder that is missing or cannot be
// listed, or a log that cannot be written, does not stop the start.
void RemoveStaleTemporaryFiles(const QDateTime& now = QDateTime::currentDateTime());
