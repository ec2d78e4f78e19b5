// SPDX-License-Identifier: MIT
// The export's rules for dates, ages, the row order and the CSV fields.
#include "export/CheckupRules.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(CheckupRules, ParseYmdDate_ReadsPositionsAndRejectsWhatIsNoDate)
{
    struct Case {
        const char* text;
        QDate expected; // invalid: no date
    };
    // The last two digit cases each put a letter inside a number, once in the year and once in the
    // month, so a parser that skipped or zeroed bad digits would fail here.
    const Case cases[] = {
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2024/03/01", QDate(2024, 3, 1)},       // any separator
        {"2024-03-01T10:00", QDate(2024, 3, 1)}, // more than ten characters
        {"2023-02-29", QDate()},                 // no such day
        {"2024-13-01", QDate()},
        {"2024-3-1", QDate()}, // too short
        {"20x4-03-01", QDate()},
        {"2024-0a-01", QDate()},
        {"", QDate()},
    };
    // Validity is compared first, and the value only when both sides hold a date: EXPECT_EQ does
    // not stop the test, so without the condition a wrong rejection would go on to dereference an
    // empty optional.
    for (const Case& c : cases) {
        const std::optional<QDate> date = ParseYmdDate(QString::fromUtf8(c.text));
        EXPECT_EQ(date.has_value(), c.expected.isValid()) << c.text;
        if (date && c.expected.isValid()) {
            EXPECT_EQ(*date, c.expected) << c.text;
        }
    }
}

// The age is the count of completed years, returned as text. An empty text means that no age can
// be given, which keeps it apart from "0" on the day of birth.
TEST(CheckupRules, AgeInYears_CountsTheBirthdayAnd29February)
{
    struct Case {
        const char* birth;
        QDate on;
        const char* age;
    };
    const Case cases[] = {
        {"2000-03-01", QDate(2024, 2, 29), "23"},
        {"2000-03-01", QDate(2024, 3, 1), "24"},  // the birthday itself
        {"2000-02-29", QDate(2023, 2, 28), "22"}, // 29 February is reached on 1 March
        {"2000-02-29", QDate(2023, 3, 1), "23"},
        {"2000-02-29", QDate(2024, 2, 29), "24"},
        {"2000-03-01", QDate(2000, 3, 1), "0"},
        {"2024-06-01", QDate(2024, 5, 31), ""}, // born after the date
        {"", QDate(2024, 5, 31), ""},
        {"1960-04-31", QDate(2024, 5, 31), ""}, // not a date
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgeInYears(QString::fromUtf8(c.birth), c.on), QString::fromUtf8(c.age)) << c.birth << " " << c.age;
}

TEST(CheckupRules, DateList_KeepsDatesAscendingAndOnce)
{
    // The dates go in out of order and one of them twice, so the list itself has to sort and drop
    // the repeat.
    CheckupDateList list;
    for (const char* d : {"2024-05-01", "2022-05-01", "2024-05-01", "2023-05-01"})
        list.add(QString::fromUtf8(d));
    EXPECT_EQ(list.joined(), QStringLiteral("2022-05-01;2023-05-01;2024-05-01"));

    // Filling replaces what the list held: none of the dates added above remain. Blanks around a
    // date and empty pieces between semicolons are dropped.
    FillDatesFromCache(list, QStringLiteral(" 2021-01-02 ;; 2020-01-01;2021-01-02; "));
    EXPECT_EQ(list.dates(), QStringList({"2020-01-01", "2021-01-02"}));
    // A null text holds no dates, so it empties the list.
    FillDatesFromCache(list, QString());
    EXPECT_TRUE(list.isEmpty());
}

TEST(CheckupRules, RowOrder_IsNumericByIdThenByDateWithTextIdsFirst)
{
    // The rows of the export sort by their whole entry; the key makes 9 < 10 < 100.
    QStringList keys = {exportSortKey("100", ""), exportSortKey("10", "2024-01-01"),
                        exportSortKey("9", ""),   exportSortKey("10", "2023-01-01"),
                        exportSortKey("A12", ""), exportSortKey("00009", "2020-01-01")};
    std::stable_sort(keys.begin(), keys.end(), lessIgnoringAsciiCase);
    // A key is the ID as a ten-digit number followed by the date, with 0000-00-00 for no date.
    // "10" with 2023-01-01 gives 0000000010 and 2023-01-01. "9" and "00009" share the number 9, so
    // only the date orders them, and "A12" counts as 0.
    EXPECT_EQ(keys,
              QStringList({"00000000000000-00-00", "00000000090000-00-00", "00000000092020-01-01",
                           "00000000102023-01-01", "00000000102024-01-01", "00000001000000-00-00"}));

    EXPECT_TRUE(lessIgnoringAsciiCase(QStringLiteral("abc"), QStringLiteral("ABD")));
    // Texts that differ only in case are equal, so neither is less; std::stable_sort needs such a
    // strict order.
    EXPECT_FALSE(lessIgnoringAsciiCase(QStringLiteral("ABC"), QStringLiteral("abc")));
    EXPECT_TRUE(lessIgnoringAsciiCase(QStringLiteral("ab"), QStringLiteral("abc")));
}

TEST(CheckupRules, CsvField_QuotesOnlyWhatWouldSplitTheRow)
{
    const std::pair<const char*, const char*> cases[] = {
        {"山田　太郎", "山田　太郎"},   {"", ""},
        {"山田,太郎", "\"山田,太郎\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a\r\nb", "\"a\r\nb\""},       {"a\nb", "\"a\nb\""},
    };
    for (const auto& [value, field] : cases)
        EXPECT_EQ(csvField(QString::fromUtf8(value)), QString::fromUtf8(field)) << value;
}

TEST(CheckupRules, DifferenceRun_OnlyWithCacheAndLastFetchWithin180Days)
{
    const QDate today(2024, 7, 1);
    struct Case {
        bool cacheEmpty;
        QString lastFetch;
        bool allowed;
    };
    // The limit is inclusive: counted back from 2024-07-01, 180 days is 2024-01-03 and still
    // allowed, while 2024-01-02 is refused.
    const Case cases[] = {
        {false, today.addDays(-180).toString(Qt::ISODate), true},
        {false, today.addDays(-181).toString(Qt::ISODate), false},
        {false, today.toString(Qt::ISODate), true},
        {false, today.addDays(1).toString(Qt::ISODate), false}, // in the future
        {false, QString(), false},
        {false, QStringLiteral("2024-02-30"), false},
        {true, today.addDays(-1).toString(Qt::ISODate), false}, // first export: nothing cached
    };
    for (const Case& c : cases) {
        // The function returns the reason for refusing, and an empty text means the run may go
        // ahead. Only that is checked here, not the wording.
        const QString refusal = differenceRunRefusal(c.cacheEmpty, c.lastFetch, today);
        EXPECT_EQ(refusal.isEmpty(), c.allowed) << qPrintable(c.lastFetch) << " " << c.cacheEmpty;
    }
}
