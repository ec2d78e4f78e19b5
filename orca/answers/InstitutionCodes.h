// SPDX-License-Identifier: MIT
// The two tests on a 10-digit medical-institution code (prefecture, point table, number).
#pragma once

#include <QString>

// A dispensing pharmacy: the third character, the point-table number, is "4".
bool isPharmacyCode(const QString& code);

// The clinic itself: the code ends with the own code of [PARAMA] KIKANCD (already trimmed).
// With an empty own code no institution is the clinic.
bool isOwnClinicCode(const QString& code, const QString& selfInstCd);
