// SPDX-License-Identifier: MIT
// TokuteiCacheORCA.txt: every patient's birth date and checkup dates as ORCA last sent them.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// One line per patient: ID, TAB, birth date, TAB, the checkup dates joined with ";". UTF-8
// with a byte-order mark and CR LF after every line; the lines sorted ignoring ASCII case.
// Entries are never removed.
struct CheckupCache {
    QHash<QString, QString> birth; // patient ID -> birth date as ORCA sent it (may be empty)
    QHash<QString, QString> dates; // patient ID -> checkup dates joined with ";"

    bool isEmpty() const { return birth.isEmpty(); }
};

// The installation folder followed by "TokuteiCacheORCA.txt".
QString CheckupCachePath();

// Reads the cache file. A missing file is an empty cache; lines with fewer than two fields or
// a blank ID are ignored, and a later line of an ID replaces an earlier one. An error only
// when the file exists but cannot be read: the run must not go on and rewrite it from
// nothing.
Result<CheckupCache> LoadCheckupCache(const QString& path);

// The bytes of the cache file for these entries.
QByteArray checkupCacheBytes(const CheckupCache& cache);

// Replaces the file whole (temporary file, flushed to disk, renamed), so a failure or a kill
// leaves the previous file as it was.
Result<void> SaveCheckupCache(const CheckupCache& cache, const QString& path);
