// SPDX-License-Identifier: MIT
// The files the program replaces, each with its real writer run in a loop in a child process
// that is killed at a random moment, and the check of what the kill left behind.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace KillWriters {

// The file kinds: "user.ini", "PatientCache.csv", "certificate", "TokuteiCacheORCA.txt",
// "export.csv", "Tolvane.exe".
QStringList kinds();

// In the child: prepares the folder (the file's first content and the reference contents the
// check compares with), then calls `ready` and replaces the file over and over, old content
// and new content in turn, calling `ready` again after each replacement. Returns only on an error (its text); `variant` picks, for user.ini,
// the file's encoding.
QString writeForever(const QString& kind, const QString& folder, int variant, const std::function<void()>& ready);

// After the kill: what the folder holds.
struct Outcome {
    QString error;         // empty: the file is whole, old or new, and nothing misleads a reader
    bool isNew = false;    // the new content (for PatientCache.csv: at least one line appended)
    int tempFilesLeft = 0; // temporary files of an interrupted write (hidden, never read)
};
Outcome check(const QString& kind, const QString& folder, int variant);

// Runs `kills` kills of the writer program on one kind in fresh folders below `work`, with
// kill moments spread at random over the first `spreadMs` milliseconds of the loop, or over
// two replacements when one takes longer than half of that.
struct Tally {
    int kills = 0;
    int oldContent = 0;
    int newContent = 0;
    int withTempFile = 0; // the kill caught a write between its temporary file and its rename
    QStringList failures;
};
Tally runKills(const QString& writerProgram, const QString& kind, int kills, const QString& work, unsigned seed,
               int spreadMs = 40);

} // namespace KillWriters
