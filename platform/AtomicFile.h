// SPDX-License-Identifier: MIT
// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

enum class Durability {
    // The user's data (settings, caches, exports, certificate store): flushed to disk
    // before the rename, so a power cut leaves either the old or the new file.
    Durable,
    // Transient files (response files, "Res.txt"): temporary file and rename only; an fsync
    // per request would cost more than the request itself.
    Transient,
};

// Writes the bytes to a temporary file in the same folder and renames it over `path`.
// On failure the old file is unchanged and the error carries errno and the reason.
// `mode` gives the permission bits of a new file (an existing file keeps its own).
Result<void> writeFileAtomically(const QString& path, const QByteArray& bytes, Durability durability, int mode = 0644);

// A whole file's bytes. A missing file is no error: it reads as empty with `exists` false.
struct FileContent {
    bool exists = false;
    QByteArray bytes;
};
// An error only when the file exists but cannot be read.
Result<FileContent> readWholeFile(const QString& path);

// UTF-8 text helpers for the files the system writes with a byte-order mark.
QByteArray utf8WithBom(const QString& text);
// Decodes UTF-8, dropping one leading byte-order mark; a U+FEFF after it stays in the text.
QString decodeUtf8(const QByteArray& bytes);
