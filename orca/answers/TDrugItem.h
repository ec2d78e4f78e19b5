// SPDX-License-Identifier: MIT
// One drug line of another institution's dispensing day, as the drug-information answer sends it.
#pragma once

#include <QString>

struct TDrugItem {
    QString SryName; // drug name (DrugN), as sent
    QString Suryo;   // quantity (Qua1), as sent
    QString Tani;    // unit (Unit), as sent
    qint32 Kai = 0;  // Times as a whole number, 0 when it is not one; shown as "日分"
    QString SryKbn;  // MeTrIdCl, as sent; kept, not shown
    QString IngreN;  // ingredient name (IngreN), as sent; compared for duplicate medication
    QString DrugC;   // drug code (DrugC), as sent
};
