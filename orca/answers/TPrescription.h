// SPDX-License-Identifier: MIT
// One dispensing day of one institution, from the drug-information answers.
#pragma once

#include "TDrugItem.h"

#include <QList>
#include <QString>

struct TPrescription {
    QString InstitutionName; // PrlsHNm, or MeTrDiHNm
    QString InstitutionCd;   // PrlsHCd, or MeTrDiHCd (10-digit institution code)
    QString PrescDate;       // "yyyymm" of the requested month followed by DiDay as sent
    QList<TDrugItem> Drugs;  // in answer order; may be empty
};
