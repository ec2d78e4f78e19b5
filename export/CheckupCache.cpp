// SPDX-License-Identifier: MIT
// TokuteiCacheORCA.txt.
#include "CheckupCache.h"

#include "CheckupRules.h"

#include "core/LineSplitter.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "platform/AtomicFile.h"

#include <QStringList>

#include <algorithm>

// Converts the checkup cache between its tab-separated text file and two hashes keyed by patient
// ID. An export run loads it first, updates both hashes for each patient it fetched, then saves
// the whole file. Reader and writer must agree on field order.
QString CheckupCachePath()
{
    return installFolder() + QStringLiteral("TokuteiCacheORCA.txt");
}

Result<CheckupCache> LoadCheckupCache(const QString& path)
{
    const Result<FileContent> content = readWholeFile(path);
    if (!content)
        return content.error();
    CheckupCache cache;
    const QString text = decodeUtf8(content->bytes);
    forEachLine(QStringView(text), [&](QStringView line) {
        // Empty fields are kept, so "12", TAB, TAB, "2024-05-01" still gives three fields, with a
        // blank birth date.
        const QList<QStringView> fields = line.split(u'\t');
        if (fields.size() < 2)
            return;
        const QString id = trimText(fields.at(0).toString());
        if (id.isEmpty())
            return;
        cache.birth.insert(id, trimText(fields.at(1).toString()));
        // A two-field line gets an empty dates entry, so both hashes hold the same IDs.
        cache.dates.insert(id, fields.size() > 2 ? trimText(fields.at(2).toString()) : QString());
    });
    return cache;
}

QByteArray checkupCacheBytes(const CheckupCache& cache)
{
    QStringList lines;
    lines.reserve(cache.birth.size());
    // Only IDs in birth are written; one found in dates alone would be lost.
    for (auto it = cache.birth.cbegin(); it != cache.birth.cend(); ++it)
        lines.append(it.key() + QLatin1Char('\t') + it.value() + QLatin1Char('\t') + cache.dates.value(it.key()));
    // Lines that differ only in letter case keep a fixed order too (the hash has none).
    std::sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        if (lessIgnoringAsciiCase(a, b))
            return true;
        // Reached when a does not sort first ignoring case; on a tie, code units decide, so "A1"
        // precedes "a1".
        return !lessIgnoringAsciiCase(b, a) && a < b;
    });
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return utf8WithBom(text);
}

Result<void> SaveCheckupCache(const CheckupCache& cache, const QString& path)
{
    return writeFileAtomically(path, checkupCacheBytes(cache), Durability::Durable);
}
