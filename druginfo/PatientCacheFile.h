// SPDX-License-Identifier: MIT
// PatientCache.csv: every patient the clinic's reception lists ever named, one line each.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// The file is UTF-8 with a byte-order mark and CR LF after every line; a line is the chart
// number, a comma and the full name, nothing quoted. The first name recorded for an ID stays,
// lines are never removed, and lines without a comma are kept as they are.
//
// A reception list names up to a few hundred patients while the file holds every patient
// ever seen, so the patients of one list are gathered first and the file is read once,
// extended and replaced once (written to a temporary file, flushed, renamed).
class PatientCacheFile final {
public:
    explicit PatientCacheFile(QString path);

    // Queues a patient. IDs and names are trimmed; a blank ID or name is ignored, and so is
    // an ID that a line of the file could not hold (a comma or a line break in it). Within
    // the queue, too, the first name of an ID wins.
    void add(const QString& id, const QString& name);

    // Reads the file, appends every queued patient whose ID no line holds yet and replaces
    // the file when something was appended. Returns how many lines were appended; the queue
    // is empty afterwards.
    // An Error of kind File when the file exists but cannot be read (then nothing is written,
    // so a file whose content is unknown is never replaced) or when it cannot be written.
    Result<int> commit();

    bool isEmpty() const { return m_pending.isEmpty(); }

private:
    struct Entry {
        QByteArray id; // UTF-8
        QString name;
    };

    QString m_path;
    QList<Entry> m_pending;
    QSet<QByteArray> m_queued;
};
