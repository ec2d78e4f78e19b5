// SPDX-License-Identifier: MIT
// The stand-in program (StandInMain.cpp): a program file that notes how it was started, put
// where Tolvane or Quorvel starts the other program.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace StandInProgram {

// The program file's bytes, to be written under the name it stands in for (bytes may follow).
QByteArray bytes();

// Writes the program to `path`, executable by its owner.
bool install(const QString& path);

struct Note {
    QString mark; // TOLVANE_STARTED_BY_QUORVEL as it found it; empty when unset
    QStringList arguments;
    friend bool operator==(const Note&, const Note&) = default;
};

// The note of a stand-in at `path` that has run.
QString notePath(const QString& path);

// The note of the stand-in at `path`, once it is complete. It is awaited for `waitMs`, a guard
// against a stand-in that never runs; nullopt when none came.
std::optional<Note> awaitNote(const QString& path, int waitMs = 60000);

} // namespace StandInProgram
