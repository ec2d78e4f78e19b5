// SPDX-License-Identifier: MIT
// PatientCache.csv: read once, extended, replaced once.
#include "PatientCacheFile.h"

#include "core/LineSplitter.h"
#include "core/TextRules.h"
#include "platform/AtomicFile.h"

#include <QHash>

#include <algorithm>
#include <bitset>
#include <memory>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kCrLf("\r\n");

// Calls onLine(begin, end) for every line of data[start, size): a line ends with CR LF, LF or
// CR, as the Windows string list that first wrote this file reads it. Returns true when every
// line ended with CR LF, so the bytes can be extended as they stand.
template <typename OnLine>
bool forEachCacheLine(const char* data, qsizetype size, qsizetype start, OnLine onLine)
{
    bool regular = true;
    forEachLine(data + start, size - start, [&](const char* line, qsizetype length, LineBreak lineBreak) {
        const qsizetype begin = line - data;
        onLine(begin, begin + length);
        regular = regular && lineBreak == LineBreak::CrLf;
    });
    return regular;
}

// FNV-1a: a cheap first test of a line's ID against the few IDs being looked for, so that
// the hash table is consulted for almost none of the file's lines.
inline quint32 quickHash(const char* s, qsizetype n)
{
    quint32 h = 2166136261u;
    for (qsizetype i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 16777619u;
    }
    return h;
}

constexpr quint32 kFilterBits = 1u << 16;

bool fitsOnALine(const QString& text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'));
}

} // namespace

PatientCacheFile::PatientCacheFile(QString path)
    : m_path(std::move(path))
{ }

void PatientCacheFile::add(const QString& id, const QString& name)
{
    const QString trimmedId = trimText(id);
    QString trimmedName = trimText(name);
    if (trimmedId.isEmpty() || trimmedName.isEmpty())
        return;
    // The ID is the text before the first comma: an ID with a comma would never be found
    // again and be appended at every load.
    if (trimmedId.contains(QLatin1Char(',')) || !fitsOnALine(trimmedId))
        return;
    // ORCA sends a carriage return inside a value as "&#13;"; in the file it would start a
    // line of its own.
    if (!fitsOnALine(trimmedName)) {
        trimmedName.replace(QLatin1Char('\r'), QLatin1Char(' '));
        trimmedName.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    const QByteArray key = trimmedId.toUtf8();
    if (m_queued.contains(key))
        return;
    m_queued.insert(key);
    m_pending.append({key, trimmedName});
}

Result<int> PatientCacheFile::commit()
{
    if (m_pending.isEmpty())
        return 0;
    const QList<Entry> pending = std::exchange(m_pending, {});
    m_queued.clear();

    const Result<FileContent> read = readWholeFile(m_path);
    if (!read)
        return read.error();

    QHash<QByteArray, qsizetype> index;
    index.reserve(pending.size());
    auto filter = std::make_unique<std::bitset<kFilterBits>>();
    qsizetype shortest = std::numeric_limits<qsizetype>::max();
    qsizetype longest = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QByteArray& id = pending.at(i).id;
        index.insert(id, i);
        filter->set(quickHash(id.constData(), id.size()) % kFilterBits);
        shortest = std::min(shortest, id.size());
        longest = std::max(longest, id.size());
    }

    QList<bool> present(pending.size(), false);
    const QByteArray& bytes = read->bytes;
    const char* data = bytes.constData();
    const qsizetype start = bytes.startsWith(kBom) ? kBom.size() : 0;
    const bool regular = forEachCacheLine(data, bytes.size(), start, [&](qsizetype begin, qsizetype end) {
        // IDs are short: a plain loop finds the comma sooner than a library call.
        qsizetype comma = begin;
        while (comma < end && data[comma] != ',')
            ++comma;
        if (comma == end)
            return; // a line without a comma never matches
        const qsizetype length = comma - begin;
        if (length < shortest || length > longest)
            return;
        if (!filter->test(quickHash(data + begin, length) % kFilterBits))
            return;
        const auto hit = index.constFind(QByteArray::fromRawData(data + begin, length));
        if (hit != index.constEnd())
            present[hit.value()] = true;
    });

    QByteArray appended;
    int added = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (present.at(i))
            continue;
        appended += pending.at(i).id;
        appended += ',';
        appended += pending.at(i).name.toUtf8();
        appended += kCrLf;
        ++added;
    }
    if (added == 0)
        return 0; // nothing new: the file stays untouched

    QByteArray out;
    if (regular) {
        out.reserve(kBom.size() + bytes.size() + appended.size());
        if (start == 0)
            out += kBom;
        out += bytes;
    } else {
        // Line breaks other than CR LF (a file edited by hand): written back with CR LF,
        // every line's bytes kept as they were.
        out.reserve(kBom.size() + bytes.size() * 2 + appended.size());
        out += kBom;
        forEachCacheLine(data, bytes.size(), start, [&](qsizetype begin, qsizetype end) {
            out.append(data + begin, end - begin);
            out += kCrLf;
        });
    }
    out += appended;

    const Result<void> written = writeFileAtomically(m_path, out, Durability::Durable);
    if (!written)
        return written.error();
    return added;
}
