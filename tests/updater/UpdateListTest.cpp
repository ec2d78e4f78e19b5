// SPDX-License-Identifier: MIT
// The update list, the version number and the HTTP date: pure rules.
#include "updater/UpdateList.h"

#include <gtest/gtest.h>

TEST(VersionToNumber, Examples_FollowTheDottedRule)
{
    const struct {
        const char* version;
        int number;
    } cases[] = {
        {"1.0.0.8", 100008},
        {"1.0.0.10", 100010},
        {"1.0.1.0", 101000},
        {"1.2.3", 12003},
        {"", 0},
        {" 1.0.0.9 ", 100009},
        {"7", 7},
        {"2", 2},
        {"1.0.0.123", 100123},
        {"v1.0.0.9a", 100009}, // letters are dropped
        {"9.9.9.99999999", 0}, // beyond a 32-bit integer
        {"1.2.3.4.5", 123005}, // parts beyond four: the last part still closes the number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(VersionToNumber(QString::fromUtf8(c.version)), c.number);
    }
    // The comparisons the run makes.
    EXPECT_GT(VersionToNumber(QStringLiteral("1.0.0.9")), VersionToNumber(QStringLiteral("1.0.0.8")));
    EXPECT_GT(VersionToNumber(QStringLiteral("1.0.0.10")), VersionToNumber(QStringLiteral("1.0.0.9")));
    EXPECT_GT(VersionToNumber(QStringLiteral("1.0.0.1")), VersionToNumber(QString()));
}

TEST(ParseHttpDate, ReadsHeaderDates_AndGivesZeroForTheRest)
{
    const struct {
        const char* text;
        const char* expected; // "yyyymmddhhnn"
    } cases[] = {
        {"Tue, 15 Nov 1994 12:45:26 GMT", "199411151245"},
        {"Sun, 06 Dec 2026 23:05:00 GMT", "202612062305"},
        {"15 nov 1994 08:12:31 GMT", "199411150812"},  // no weekday, month in lower case
        {"Tue, 15 Nov 1994 12:45:26", "199411151245"}, // no zone
        {"", "189912300000"},
        {"Tue, 15 Nov 1994", "189912300000"},               // too few parts
        {"Tue, 15  Nov 1994 12:45:26 GMT", "189912300000"}, // two blanks give an empty part
        {"Tue, 30 Feb 2026 12:00:00 GMT", "189912300000"},  // no such day
        {"Tue, 15 Foo 1994 12:45:26 GMT", "189912300000"},
        {"Tue, 15 Nov 1994 12:45 GMT", "189912300000"},
        {"Tue, 15 Nov 1994 25:00:00 GMT", "189912300000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(updateTimeText(ParseHttpDate(QString::fromUtf8(c.text))), QString::fromUtf8(c.expected));
    }
}

TEST(UpdateListLine, SplitsLikeTheMakersListWriter)
{
    const struct {
        const char* line;
        QStringList fields;
    } cases[] = {
        {"Tolvane.exe,1.0.0.9", {"Tolvane.exe", "1.0.0.9"}},
        {"  Tolvane.exe , 1.0.0.9 ,note", {"Tolvane.exe", "1.0.0.9", "note"}},
        {"\"My File.exe\",\"1.0\"", {"My File.exe", "1.0"}},
        {"\"a \"\"quoted\"\" name\",2", {"a \"quoted\" name", "2"}},
        {"Tolvane.exe 1.0.0.9", {"Tolvane.exe", "1.0.0.9"}}, // a blank separates too
        {"Tolvane.exe\t1.0.0.9", {"Tolvane.exe", "1.0.0.9"}},
        {"MST.FDB,", {"MST.FDB", ""}}, // a final comma adds an empty field
        {",1.0", {"", "1.0"}},
        {"", {}},
        {"   ", {}},
        {"\"unclosed, quote", {"unclosed, quote"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitUpdateListLine(QString::fromUtf8(c.line)), c.fields);
    }
}

TEST(UpdateList, ReadsUtf8OrCodePage932_AndSkipsEmptyLines)
{
    const QString name = QStringLiteral("薬情報.exe");
    // The name in code page 932, as the maker's Windows tools write it.
    const QByteArray sjis = "\x96\xF2\x8F\xEE\x95\xF1.exe,1.0.0.2\r\n\r\nTolvane.exe,1.0.0.9\r\n";
    const QByteArray utf8 = "\xEF\xBB\xBF" + name.toUtf8() + ",1.0.0.2\n\nTolvane.exe,1.0.0.9";
    for (const QByteArray& bytes : {sjis, utf8}) {
        const QList<UpdateListEntry> entries = readUpdateList(bytes);
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries.at(0).name, name);
        EXPECT_EQ(entries.at(0).latest, QStringLiteral("1.0.0.2"));
        EXPECT_EQ(entries.at(1).name, QStringLiteral("Tolvane.exe"));
        EXPECT_EQ(entries.at(1).latest, QStringLiteral("1.0.0.9"));
    }
    // A line with a name only leaves the version empty (compared as 0).
    const QList<UpdateListEntry> nameOnly = readUpdateList("Tolvane.exe\r\n");
    ASSERT_EQ(nameOnly.size(), 1);
    EXPECT_TRUE(nameOnly.at(0).latest.isEmpty());
}

TEST(SetupNeedsDownload, The78MillionByteRule)
{
    const int v9 = VersionToNumber(QStringLiteral("1.0.0.9"));
    const int v8 = VersionToNumber(QStringLiteral("1.0.0.8"));
    const struct {
        qint64 size;
        int local;
        int listed;
        bool download;
    } cases[] = {
        {80000000, v9, v9, false}, // current and large enough: reused
        {78000000, v9, v9, true},  // exactly the limit: downloaded again
        {78000001, v9, v9, false},
        {80000000, v8, v9, true},                       // older than listed
        {80000000, 0, v9, true},                        // no version resource
        {qint64(3) * 1024 * 1024 * 1024, v9, v9, true}, // beyond 32 bits counts as size 0
        {1000, v9, v8, true},
        {80000000, v9, v8, true}, // newer than listed: not the listed installer
        {80000000, 0, 0, true},   // the list gives no version
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(setupNeedsDownload(c.size, c.local, c.listed), c.download);
    }
}
