// SPDX-License-Identifier: MIT
// The version of a program file, read from its version block (VS_VERSIONINFO).
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

// Reads the version resource of a Windows program file (PE: resource section, type 16), and
// in any other file the same block embedded as data (our Linux program files carry it).
namespace FileVersion {

struct Info {
    // The fixed part: file version as four 16-bit numbers.
    quint16 major = 0, minor = 0, release = 0, build = 0;
    // The first language and code page of VarFileInfo\Translation (0 when there is none).
    quint16 language = 0, codePage = 0;
    bool hasTranslation = false;
    // The string table named by that pair, key to value (the text up to its terminating zero).
    QHash<QString, QString> strings;
};

// Reads one block that starts at the beginning of `data`; nullopt when it is not one (no
// VS_VERSION_INFO key, no fixed part with the signature 0xFEEF04BD, or a length that does
// not fit).
std::optional<Info> parseBlock(QByteArrayView data);

// The block of a file's bytes. Bytes that begin with "MZ" (a Windows program file) have only
// the version resource of their resource directory; any other bytes the first valid block
// embedded in them (our Linux program files carry it as data), within a bounded scan.
std::optional<Info> readData(QByteArrayView data);

// The block of a file, as readData finds it in the file's bytes.
std::optional<Info> read(const QString& path);

// "%d.%d.%d.%d" of the fixed part, or the empty text when the file has no version block.
QString fixedVersionText(const QString& path);

// The "FileVersion" text of the string table of the first translation, exactly as stored;
// empty when the file has no block, no translation or no such text.
QString fileVersionString(const QString& path);
// The same text of a block already read.
QString fileVersionTextOf(const std::optional<Info>& info);

} // namespace FileVersion
