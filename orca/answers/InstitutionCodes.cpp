// SPDX-License-Identifier: MIT
// The two tests on a medical-institution code.
#include "InstitutionCodes.h"

bool isPharmacyCode(const QString& code)
{
    return code.size() >= 3 && code.at(2) == QLatin1Char('4');
}

bool isOwnClinicCode(const QString& code, const QString& selfInstCd)
{
    return !selfInstCd.isEmpty() && code.endsWith(selfInstCd);
}
