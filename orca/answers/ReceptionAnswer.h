// SPDX-License-Identifier: MIT
// ORCA's reception list of a day (acceptlstv2 class 03), read into its receptions.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One reception as the list names it; the values trimmed and unescaped, as sent.
struct ReceptionRecord {
    QString id;          // Patient_ID
    QString name;        // WholeName: the first one of the reception
    QString accountTime; // Account_Time: not blank once the visit is billed
};

// The receptions that name a patient, in answer order (a patient with several receptions
// appears once for each). A reception begins at its Acceptance_Id line; ORCA's error and
// no-data answers carry a reception without a patient, which is left out.
QList<ReceptionRecord> ReadReceptionList(const QByteArray& answer);
