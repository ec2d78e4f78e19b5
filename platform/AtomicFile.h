// SPDX-License-Identifier: MIT
// Whole-file replacement that never leaves a half-written file behind.
#pragma once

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
// Returns an empty text on success, otherwise the reason (the old file is then unchanged).
// `mode` gives the permission bits of a new file (an existing file keeps its own).
QString writeFileAtomically(const QString& path, const QByteArray& bytes, Durability durability,
                            int mode = 0644);

// Reads a whole file. Returns false (and the reason) when it exists but cannot be read.
// A missing file reads as empty with `exists` false.
struct FileRead {
    bool ok = false;
    bool exists = false;
    QByteArray bytes;
    QString error;
};
FileRead readWholeFile(const QString& path);

// UTF-8 text helpers for the files the system writes with a byte-order mark.
QByteArray utf8WithBom(const QString& text);
// Decodes UTF-8, dropping a leading byte-order mark.
QString decodeUtf8(const QByteArray& bytes);

// A response file's text: UTF-8 without its byte-order mark; a file that is gone or cannot
// be read reads as the empty text.
QString readUtf8TextOrEmpty(const QString& path);
