// SPDX-License-Identifier: MIT
// Whether a text names a medical institution (and not a pharmacy).
#include "pdf/IsMedicalInstitutionName.h"

#include <QStringView>

bool IsMedicalInstitutionName(const QString& text)
{
    static const char16_t* const kMarks[] = {u"科", u"病院", u"クリニック", u"センター", u"診療所", u"医院", u"醫院"};
    bool medical = false;
    for (const char16_t* mark : kMarks) {
        if (text.contains(QStringView(mark))) {
            medical = true;
            break;
        }
    }
    return medical && !text.contains(QStringView(u"薬局")) && !text.startsWith(QStringView(u"診療"));
}
