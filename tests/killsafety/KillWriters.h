// SPDX-License-Identifier: MIT
// The files the program replaces, each with its real writer run in a loop in a child process
// that is killed at a chosen step of a replacement (the kill test) or at random moments
// (bench/killsafety), and the check of what the kill left behind.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// The steps of a replacement the writer program can wait at to be killed: before its first
// write, between its temporary file (complete) and the rename, and after the rename.
enum class PauseStep {
    BeforeFirstWrite,
    BetweenTemporaryAndRename,
    AfterRename,
};
// The step's word on the writer program's command line and in its "paused STEP" line.
QString pauseStepName(PauseStep step);
std::optional<PauseStep> pauseStepFromName(const QString& name);

// The path of the file a kind replaces, once writeForever has prepared the folder.
QString replacedFile(const QString& kind, const QString& folder);

// Starts the writer program on a fresh `folder`, waits for its "paused STEP" line at `step` of
// its first replacement (old content to new), kills it there with SIGKILL and checks the
// folder. A writer that ends, or does not pause within two minutes, is an error of the outcome.
Outcome killAt(const QString& writerProgram, const QString& kind, const QString& folder, int variant, PauseStep step);

} // namespace KillWriters
