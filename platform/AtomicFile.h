// SPDX-License-Identifier: MIT
// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

enum class Durability {
    // The user's data (settings, caches, exports, certificate store): flushed to disk
    // before the rename, so a power cut leaves either the old or the new file.
    Durable,
    // Transient files (response files, "Res.txt"): temporary file and rename only; an fsync
    // per request would cost more than the request itself.
    Transient,
};

// Writes the bytes to a temporary file in the same folder and renames it over `path`.
// On failure the old file is unchanged and the error carries errno and a Japanese message
// that names `path` (never the temporary file) and the reason (fileErrorReason).
// `mode` gives the permission bits of a new file; an existing file keeps the bits it has of
// them (a narrower mode stays narrower). The default is readable by this user only: what the
// program writes holds patient data.
Result<void> writeFileAtomically(const QString& path, const QByteArray& bytes, Durability durability, int mode = 0600);

// writeFileAtomically in two steps, for a file whose final name must be given later (work
// running ahead of the code that owns the file): the bytes in a temporary file beside `path`
// (its path comes back), then the rename over `path`, which removes the temporary file when
// it fails. Errors name `path`.
Result<QString> writeTemporaryBeside(const QString& path, const QByteArray& bytes, Durability durability,
                                     int mode = 0600);
Result<void> renameOver(const QString& temporaryPath, const QString& path, Durability durability);

// The moments of a writeFileAtomically replacement that a kill test stops a writer at: the
// temporary file is complete (flushed when durable) and not yet renamed, or the rename is done.
enum class ReplacementStep {
    TemporaryWritten,
    Renamed,
};
// Test-only: a function called at each step with the replaced file's path (as given), on the
// writing thread, which it may block (the kill test's writer waits there to be killed). Only that
// writer program sets one; unset (null, the default), it costs an atomic load per step.
using ReplacementObserver = void (*)(ReplacementStep step, const QString& path);
void setReplacementObserver(ReplacementObserver observer);

// The temporary file of a replacement: hidden, short and of a fixed length whatever the
// target's name (".tv" + 8 hexadecimal digits + ".tmp"), so any file name the folder allows
// can be replaced.
QString temporaryFileName();

// True for the name of a temporary file that writeFileAtomically leaves behind when the
// process dies mid-write: the short form above, or the form of earlier versions,
// "." + the target's name + "." + 8 hexadecimal digits + ".tmp".
bool isInterruptedWriteName(const QString& fileName);

// Removes from `folder` the files of interrupted writes (isInterruptedWriteName) that are
// regular files (never links, folders or devices) of the current user, last written more
// than 24 hours before `now`. `removed` is told each path removed. Returns how many were.
int removeStaleInterruptedWrites(const QString& folder, const QDateTime& now,
                                 const std::function<void(const QString& path)>& removed);

// The reason of a failed file operation as the user reads it, in Japanese, from its errno.
QString fileErrorReason(int code);

// The messages a person sees when a file cannot be written or read: the file's path (with the
// platform's separators) and the reason, on one line (the log takes them too).
QString fileWriteErrorMessage(const QString& path, int code);
QString fileReadErrorMessage(const QString& path, int code);

// A whole file's bytes. A missing file is no error: it reads as empty with `exists` false.
struct FileContent {
    bool exists = false;
    QByteArray bytes;
};
// An error (fileReadErrorMessage) only when the file exists but cannot be read.
Result<FileContent> readWholeFile(const QString& path);

// UTF-8 text helpers for the files the system writes with a byte-order mark.
QByteArray utf8WithBom(const QString& text);
// Decodes UTF-8, dropping one leading byte-order mark; a U+FEFF after it stays in the text.
QString decodeUtf8(const QByteArray& bytes);
