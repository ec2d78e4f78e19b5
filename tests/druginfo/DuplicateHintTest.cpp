// SPDX-License-Identifier: MIT
// The duplicate-medication hint: which lines take part, when two of them make a hint, which
// period each institution shows, and the texts of the window and the command line.
#include "druginfo/DuplicateHint.h"
#include "druginfo/TainHistory.h"

#include "OrcaLayout.h"

#include <gtest/gtest.h>

using namespace OrcaLayout;

namespace {

// Today 2024-06-15: the half year the overview shows starts on 2023-12-01.
const QDate kToday(2024, 6, 15);

const QString kLoxo = QStringLiteral("ロキソプロフェンナトリウム水和物");

struct Inst {
    QString code;
    QString name;
};
const Inst kHospital{"1310000012", "東都中央病院"};
const Inst kOrtho{"1310100045", "さくら整形外科"};
const Inst kDerma{"1310200078", "みなと皮膚科クリニック"};
const Inst kOwn{"0111234567", "あおば内科クリニック"};
const Inst kPharmacy{"1340100011", "みどり薬局"};

// One dispensing day with one drug line.
struct Line {
    Inst inst;
    QString prescDate; // "yyyymm" + DiDay
    QString ingredient;
    qint32 kai;
    QString drugName = QStringLiteral("ロキソプロフェンNa錠60mg");
};

QList<TPrescription> days(const QList<Line>& lines)
{
    QList<TPrescription> list;
    for (const Line& l : lines) {
        TDrugItem d;
        d.SryName = l.drugName;
        d.IngreN = l.ingredient;
        d.Kai = l.kai;
        list.append(TPrescription{l.inst.name, l.inst.code, l.prescDate, {d}});
    }
    return list;
}

} // namespace

// Each case is a few drug lines and the command line's report of the hints (empty: none).
TEST(DuplicateHint, Table)
{
    struct Case {
        const char* what;
        QList<Line> lines;
        QString report;
    };
    const QList<Case> cases = {
        {"overlapping periods at two institutions",
         {{kOrtho, "20240510", kLoxo, 14}, {kHospital, "20240520", kLoxo, 28}},
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-20\t2024-06-16\n"},
        {"sharing only the last day",
         {{kOrtho, "20240510", kLoxo, 14}, {kHospital, "20240523", kLoxo, 7}},
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-23\t2024-05-29\n"},
        {"touching, not overlapping (end + 1 = start)",
         {{kOrtho, "20240510", kLoxo, 14}, {kHospital, "20240524", kLoxo, 28}},
         ""},
        {"one institution twice, overlapping", {{kOrtho, "20240510", kLoxo, 14}, {kOrtho, "20240515", kLoxo, 14}}, ""},
        {"two products of one ingredient",
         {{kOrtho, "20240510", kLoxo, 14, "ロキソニン錠60mg"},
          {kHospital, "20240512", kLoxo, 1, "ロキソニンテープ100mg"}},
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-12\t2024-05-12\n"},
        {"names differing in width and blanks; the first line's name, trimmed, is shown",
         {{kHospital, "20240520", QStringLiteral(" ﾛｷｿﾌﾟﾛﾌｪﾝ ﾅﾄﾘｳﾑ水和物 "), 28},
          {kOrtho, "20240510", QStringLiteral("ロキソプロフェン\u3000ナトリウム 水和物"), 14}},
         "ﾛｷｿﾌﾟﾛﾌｪﾝ ﾅﾄﾘｳﾑ水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"
         "ﾛｷｿﾌﾟﾛﾌｪﾝ ﾅﾄﾘｳﾑ水和物\t東都中央病院\t2024-05-20\t2024-06-16\n"},
        {"different ingredients", {{kOrtho, "20240510", kLoxo, 14}, {kHospital, "20240510", "セレコキシブ", 14}}, ""},
        {"Times 0 (also what a Times that is not a number reads as)",
         {{kOrtho, "20240510", kLoxo, 0}, {kHospital, "20240510", kLoxo, 28}},
         ""},
        {"blank ingredient", {{kOrtho, "20240510", " \u3000", 14}, {kHospital, "20240510", " \u3000", 28}}, ""},
        {"three institutions: one hint, each institution by start",
         {{kHospital, "20240520", kLoxo, 28}, {kDerma, "20240601", kLoxo, 7}, {kOrtho, "20240510", kLoxo, 14}},
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-20\t2024-06-16\n"
         "ロキソプロフェンナトリウム水和物\tみなと皮膚科クリニック\t2024-06-01\t2024-06-07\n"},
        {"the same start: by institution code",
         {{kOrtho, "20240510", kLoxo, 14}, {kHospital, "20240510", kLoxo, 14}},
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-10\t2024-05-23\n"
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"},
        {"each institution with its latest overlapping period, not a later lone one",
         {{kOrtho, "20240420", kLoxo, 30},
          {kOrtho, "20240510", kLoxo, 7},
          {kHospital, "20240501", kLoxo, 14},
          {kOrtho, "20240601", kLoxo, 7}},
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-01\t2024-05-14\n"
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-16\n"},
        {"a pharmacy without a prescriber takes no part",
         {{kPharmacy, "20240510", kLoxo, 14}, {kHospital, "20240510", kLoxo, 14}},
         ""},
        {"the clinic's own prescriptions in the online data take part",
         {{kOwn, "20240510", kLoxo, 14}, {kHospital, "20240512", kLoxo, 14}},
         "ロキソプロフェンナトリウム水和物\tあおば内科クリニック\t2024-05-10\t2024-05-23\n"
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-12\t2024-05-25\n"},
        {"a pair wholly before the half year",
         {{kOrtho, "20231101", kLoxo, 14}, {kHospital, "20231110", kLoxo, 21}},
         ""},
        {"a pair of which one line ends on the half year's first day",
         {{kOrtho, "20231101", kLoxo, 14}, {kHospital, "20231110", kLoxo, 22}},
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2023-11-01\t2023-11-14\n"
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2023-11-10\t2023-12-01\n"},
        {"a day that is not a date takes no part",
         {{kOrtho, "202405", kLoxo, 14}, {kDerma, "2024054x", kLoxo, 14}, {kHospital, "20240510", kLoxo, 14}},
         ""},
        {"several ingredients in code-point order (レ before ロ)",
         {{kOrtho, "20240510", "レバミピド", 14},
          {kOrtho, "20240510", kLoxo, 14},
          {kHospital, "20240510", kLoxo, 7},
          {kHospital, "20240510", "レバミピド", 7}},
         "レバミピド\t東都中央病院\t2024-05-10\t2024-05-16\n"
         "レバミピド\tさくら整形外科\t2024-05-10\t2024-05-23\n"
         "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-10\t2024-05-16\n"
         "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DuplicateHint::report(DuplicateHint::find(days(c.lines), kToday)), c.report);
    }
}

TEST(DuplicateHint, CutOffIsFirstOfTheMonthSixMonthsBack)
{
    EXPECT_EQ(DuplicateHint::cutOff(QDate(2024, 6, 15)), QDate(2023, 12, 1));
    EXPECT_EQ(DuplicateHint::cutOff(QDate(2024, 8, 31)), QDate(2024, 2, 1));
    EXPECT_EQ(DuplicateHint::cutOff(QDate(2024, 1, 1)), QDate(2023, 7, 1));
}

namespace {

QStringList drugLeaves(const QString& name, const QString& ingredient, const QString& times)
{
    return leaves({{"DrugC", "610443047"}, {"DrugN", name}, {"IngreN", ingredient}, {"Times", times}});
}

// A detail answer of one month: days of (DiDay, dispenser, prescriber, drugs).
struct Day {
    QString diDay;
    Inst dispenser;
    Inst prescriber;
    QList<QStringList> drugs;
};

QByteArray detailAnswer(const QList<Day>& dayList)
{
    QList<QStringList> children;
    for (const Day& d : dayList) {
        children << leaves({{"DiDay", d.diDay},
                            {"MeTrDiHCd", d.dispenser.code},
                            {"MeTrDiHNm", d.dispenser.name},
                            {"PrlsHCd", d.prescriber.code},
                            {"PrlsHNm", d.prescriber.name}})
                + record("DrugInfs", array("DrugInf", d.drugs));
    }
    return document(
        "onlinedruggetres",
        head("000") + array("MeTrMonthInf", {leaf("InOut", "2") + record("DiDateInfs", array("DiDateInf", children))}));
}

} // namespace

// Through the reader: a pharmacy filling two prescribers' prescriptions stands for the two
// prescribers, Times that is not a number takes no part, and a month whose answer could not
// be read leaves the other months to be compared.
TEST(DuplicateHint, FromDetailAnswers_PrescribersCountAndAnUnreadableMonthIsSkipped)
{
    QList<TPrescription> list;
    list += ParseOnlineDrugGet02(detailAnswer({{"10", kPharmacy, kOrtho, {drugLeaves("ロキソニン錠", kLoxo, "14")}},
                                               {"12", kPharmacy, kHospital, {drugLeaves("ロキソニン錠", kLoxo, "7")}},
                                               {"11", kPharmacy, {}, {drugLeaves("ロキソニン錠", kLoxo, "14")}},
                                               {"11", kDerma, {}, {drugLeaves("ロキソニン錠", kLoxo, "7日")}}}),
                                 "2024-05")
                .prescriptions;
    const DrugDetail broken = ParseOnlineDrugGet02("<?xml version=\"1.0\"?>\n<xmlio2>\n<onlinedruggetres>", "2024-04");
    ASSERT_FALSE(broken.logLine.isEmpty());
    list += broken.prescriptions;
    list +=
        ParseOnlineDrugGet02(detailAnswer({{"20", kDerma, {}, {drugLeaves("ロキソニン錠", kLoxo, "60")}}}), "2024-03")
            .prescriptions;

    // Without the "7日" line's 0 the dermatologist's period would be 5/11 to 5/17; without
    // the pharmacy's own line the pharmacy would be a fourth institution.
    EXPECT_EQ(DuplicateHint::report(DuplicateHint::find(list, kToday)),
              "ロキソプロフェンナトリウム水和物\tみなと皮膚科クリニック\t2024-03-20\t2024-05-18\n"
              "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2024-05-10\t2024-05-23\n"
              "ロキソプロフェンナトリウム水和物\t東都中央病院\t2024-05-12\t2024-05-18\n");
}

TEST(DuplicateHint, WindowLinesAndLabel)
{
    const QList<DuplicateHint> hints = DuplicateHint::find(
        days({{kOrtho, "20240510", kLoxo, 14}, {kHospital, "20240601", kLoxo, 28}, {kHospital, "20240520", kLoxo, 28}}),
        kToday);
    const QStringList lines = DuplicateHint::windowLines(hints);
    EXPECT_EQ(lines,
              QStringList({"重複投薬の可能性: ロキソプロフェンナトリウム水和物（さくら整形外科 5/10〜5/23、"
                           "東都中央病院 5/20〜6/16）"}));

    EXPECT_EQ(DuplicateHint::labelText({}), "");
    EXPECT_EQ(DuplicateHint::labelText({"a", "b", "c"}), "a\nb\nc");
    EXPECT_EQ(DuplicateHint::labelText({"a", "b", "c", "d", "e"}), "a\nb\nc\nほか 2 件");
}
