// SPDX-License-Identifier: MIT
// The age beside the opened patient's name.
#include "druginfo/PatientAge.h"

#include <gtest/gtest.h>

// Age counts completed calendar years: someone born 2001-03-08 is still 22 on 2024-03-07, while
// someone born a day earlier is 23. A birthday on 29 February is reached on 1 March in a common
// year. Blank, malformed or impossible dates give an empty text; slashes read like hyphens.
TEST(ShowPatientAge, WholeYearsOnTheDay)
{
    struct Case {
        QString birth;
        QDate today;
        QString age;
    };
    const QList<Case> cases = {
        {"2001-03-08", QDate(2024, 3, 7), "22歳"},
        {"2001-03-07", QDate(2024, 3, 7), "23歳"},
        // Birthdays that 365.25-day years would miss.
        {"1950-06-15", QDate(2023, 6, 15), "73歳"},
        {"2022-06-15", QDate(2023, 6, 15), "1歳"},
        {"2000-02-29", QDate(2023, 2, 28), "22歳"},
        {"2000-02-29", QDate(2023, 3, 1), "23歳"},
        {"2024-06-15", QDate(2024, 6, 15), "0歳"},
        {"", QDate(2024, 3, 7), ""},
        {"abcd-ef-gh", QDate(2024, 3, 7), ""},
        {"2001-02-30", QDate(2024, 3, 7), ""},
        {"2001/03/07", QDate(2024, 3, 7), "23歳"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.birth));
        EXPECT_EQ(ShowPatientAge(c.birth, c.today), c.age);
    }
}
