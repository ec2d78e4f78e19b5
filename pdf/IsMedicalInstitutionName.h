// SPDX-License-Identifier: MIT
// Whether a text names a medical institution (and not a pharmacy).
#pragma once

#include <QString>

// True when the text holds one of 科, 病院, クリニック, センター, 診療所, 医院, 醫院, does not
// hold 薬局 and does not begin with 診療 (a table heading such as 診療所名, not a name).
bool IsMedicalInstitutionName(const QString& text);
