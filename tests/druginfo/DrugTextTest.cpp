// SPDX-License-Identifier: MIT
// The other-institution drug text: selection, order, latest day, half year, the lines.
#include "druginfo/DrugText.h"

#include <gtest/gtest.h>

namespace {

TDrugItem item(const QString& name, const QString& suryo, const QString& tani, qint32 kai)
{
    TDrugItem d;
    d.SryName = name;
    d.Suryo = suryo;
    d.Tani = tani;
    d.Kai = kai;
    return d;
}

TPrescription presc(const QString& name, const QString& code, const QString& date, const QList<TDrugItem>& drugs = {})
{
    return TPrescription{name, code, date, drugs};
}

// The worked example: 山田内科 on 2024-05-10 and 2024-04-10, 中央病院 on 2024-03-01.
QList<TPrescription> example()
{
    return {
        presc("山田内科", "1310000001", "20240410", {item("E錠", "1", "錠", 28)}),
        presc("山田内科", "1310000001", "20240510",
              {item("A錠", "3", "錠", 14), item("B錠", "1", "錠", 14), item("Cクリーム", "10", "g", 1)}),
        presc("中央病院", "1310000002", "20240301", {item("D錠", "2", "錠", 7)}),
    };
}

QString lines(const QStringList& l)
{
    return l.join("\r\n") + "\r\n";
}

} // namespace

TEST(BuildTainText, Overview_LatestDayOfEachInstitution_ExactText)
{
    const QString text = BuildTainText(example(), "", "", true, true, false, QDate(2024, 6, 15));
    const QString expected = QString::fromUtf8("2024.05.10\u3000山田内科\r\n"
                                               "A錠\u30003錠\r\n"
                                               "B錠\u30001錠\r\n"
                                               "\u3000\u300014日分\r\n"
                                               "Cクリーム\u300010g\r\n"
                                               "\r\n"
                                               "2024.03.01\u3000中央病院\r\n"
                                               "D錠\u30002錠\r\n"
                                               "\u3000\u30007日分\r\n");
    EXPECT_EQ(text.toUtf8(), expected.toUtf8());
}

TEST(BuildTainText, Detail_AllDaysOfOneInstitution_DateOnlyLines)
{
    const QString text = BuildTainText(example(), " 山田内科 ", "", false, false, true, QDate(2024, 6, 15));
    EXPECT_EQ(text,
              lines({"2024.05.10", "A錠　3錠", "B錠　1錠", "　　14日分", "Cクリーム　10g", "", "2024.04.10", "E錠　1錠",
                     "　　28日分"}));
}

TEST(BuildTainText, HalfYearAgainstAll)
{
    const QDate today(2024, 9, 15); // the half year starts on 2024-04-01
    EXPECT_EQ(HalfYearStartDate(today), "20240401");
    const QString half = BuildTainText(example(), "", "", true, true, false, today);
    const QString all = BuildTainText(example(), "", "", true, false, false, today);
    EXPECT_TRUE(half.startsWith("2024.05.10　山田内科\r\n"));
    EXPECT_FALSE(half.contains("中央病院"));
    EXPECT_TRUE(all.contains("\r\n\r\n2024.03.01　中央病院\r\n"));
    EXPECT_FALSE(all.contains("2024.04.10"));

    EXPECT_EQ(HalfYearStartDate(QDate(2024, 6, 15)), "20240101");
    EXPECT_EQ(HalfYearStartDate(QDate(2024, 3, 31)), "20231001");
}

TEST(BuildTainText, TwoRecordsOnOneDay_SecondDateAloneWithoutBlankLine)
{
    const QList<TPrescription> list = {
        presc("山田内科", "1310000001", "20240510", {item("A錠", "3", "錠", 14)}),
        presc("山田内科", "1310000001", "20240510", {item("F軟膏", "", "g", 1)}),
        presc("山田内科", "1310000001", "20240402", {item("G錠", "1", "錠", 0)}),
    };
    EXPECT_EQ(BuildTainText(list, "", "", true, false, false, QDate(2024, 6, 15)),
              lines({"2024.05.10　山田内科", "A錠　3錠", "　　14日分", "2024.05.10", "F軟膏"}));
    EXPECT_EQ(BuildTainText(list, "山田内科", "", false, false, true, QDate(2024, 6, 15)),
              lines({"2024.05.10", "A錠　3錠", "　　14日分", "2024.05.10", "F軟膏", "", "2024.04.02", "G錠　1錠"}));
}

TEST(BuildTainText, PharmaciesAlways_AndTheExcludedCodeLeftOut)
{
    const QList<TPrescription> list = {
        presc("みどり薬局", "1340100011", "20240601", {item("A錠", "1", "錠", 7)}),
        presc("あおば内科クリニック", "0111234567", "20240602", {item("B錠", "1", "錠", 7)}),
        presc("短いコード", "4567", "20240603", {item("C錠", "1", "錠", 7)}),
    };
    EXPECT_EQ(BuildTainText(list, "", "1234567", true, true, false, QDate(2024, 6, 15)),
              lines({"2024.06.03　短いコード", "C錠　1錠", "　　7日分"}));
    EXPECT_EQ(BuildTainText({list.at(0)}, "", "", false, false, false, QDate(2024, 6, 15)), "");
}

TEST(DrugTextRules, GroupsByDaysLargestFirst_InFirstAppearanceWithinAGroup)
{
    const QList<DaysGroup> groups = groupByDays({1, 14, 7, 14, 1});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0).days, 14);
    EXPECT_EQ(groups.at(0).items, QList<int>({1, 3}));
    EXPECT_EQ(groups.at(1).days, 7);
    EXPECT_EQ(groups.at(2).days, 1);
    EXPECT_EQ(groups.at(2).items, QList<int>({0, 4}));
    EXPECT_EQ(drugLine("A錠", " ", "錠"), "A錠");
    EXPECT_EQ(daysLine(5), "　　5日分");
}
