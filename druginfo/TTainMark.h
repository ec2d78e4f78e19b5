// SPDX-License-Identifier: MIT
// The mark of one patient in the patient list, with the time it was computed.
#pragma once

#include <QDateTime>
#include <QString>

struct TTainMark {
    // Empty, "◎" (other institutions report data), "T" (a checkup is on record) or "◎T".
    QString Mark;
    // Local time of the computation; a mark is trusted for 30 minutes.
    QDateTime CheckedAt;
};
