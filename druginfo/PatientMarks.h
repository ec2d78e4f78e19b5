// SPDX-License-Identifier: MIT
// The marks of the patient list: the rules that turn ORCA's answers into "◎" and "T", and the
// marks already computed, reused while they are fresh.
#pragma once

#include "TTainMark.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

class OrcaClient;
struct TainHistory;

class PatientMarks final {
public:
    // A mark younger than this many whole minutes is reused without asking ORCA again.
    static constexpr qint64 kFreshMinutes = 30;

    // "◎" when other institutions report data, "T" when a checkup is on record, both or none.
    static QString markText(bool otherInstitutions, bool checkup);
    // The mark of a patient from what its opening loaded.
    static QString openedMark(const TainHistory& loaded);

    // The mark of one patient from up to three requests (drug summary, medical information when
    // the summary names no month, checkups). Nothing when the summary had no answer. `cacheable`
    // tells whether the checkup request was answered (only then is the mark remembered).
    struct Computed {
        QString mark;
        bool cacheable = false;
    };
    static std::optional<Computed> compute(OrcaClient& orca, const QString& id, const QString& selfInstCd);

    // The remembered mark of `id` (possibly empty) while it is fresh at `now`; nothing when none
    // is remembered or it is stale.
    std::optional<QString> freshMark(const QString& id, const QDateTime& now) const;
    // True when `id` has no remembered mark or one computed 30 minutes or more before `now`: a
    // mark that no later moment can make fresh again (one stamped ahead of the clock can).
    bool staleFromNowOn(const QString& id, const QDateTime& now) const;
    void remember(const QString& id, const QString& mark, const QDateTime& now);
    // Forgets every mark (the window's showing and closing).
    void clear() { m_cache.clear(); }
    // The remembered marks by chart number (trimmed).
    const QHash<QString, TTainMark>& cache() const { return m_cache; }

private:
    QHash<QString, TTainMark> m_cache;
};
