// SPDX-License-Identifier: MIT
// Reading the other-institution answers: drug summary and detail, medical information,
// checkups, and the decisions of loading a patient's history.
#include "druginfo/TainHistory.h"
#include "orca/answers/CheckupDates.h"

#include "OrcaLayout.h"

#include <gtest/gtest.h>

using namespace OrcaLayout;

namespace {

// kOwn's ten-digit code is "011" followed by these seven digits. With kSelf passed as the own
// code, the tests expect records whose source is kOwn to add no institution; with an empty own
// code, the same clinic is listed like another one.
const QString kSelf = QStringLiteral("1234567");

struct Inst {
    QString code;
    QString name;
};
const Inst kOwn{"0111234567", "あおば内科クリニック"};
const Inst kHospital{"1310000012", "東都中央病院"};
const Inst kOrtho{"1310100045", "さくら整形外科"};
const Inst kDerma{"1310200078", "みなと皮膚科クリニック"};
const Inst kEye{"1310300099", "ひかり眼科"};
// Both pharmacies differ from the other fixtures in two ways: the third digit of the code is 4
// instead of 1, and the name contains 薬局. Keep both when adding one, because the tests expect a
// pharmacy to give way to its prescriber and, without a prescriber, to add no institution at all.
const Inst kPharmacyA{"1340100011", "みどり薬局"};
const Inst kPharmacyB{"1340200022", "中央病院前薬局"};
// Used as the prescriber, this means nobody prescribed elsewhere, so the dispenser itself is the
// expected source, unless it is a pharmacy or the own clinic.
const Inst kNone{};

// One institution record: who dispensed or treated, and who prescribed (may be empty).
struct InstRecord {
    Inst dispenser;
    Inst prescriber;
    // Empty in the summary fixtures; the medical information test mixes empty and filled values,
    // since there the element may be missing from a record.
    QString inOut;
};

// The order matters to a parser that reads element by element. If it closed a record at MeTrDiHNm,
// PrescriberFirst would still work, but under Orca the prescriber would come too late and be
// credited to the next record.
enum class Order {
    Orca,            // MeTrDiHCd, MeTrDiHNm, PrlsHCd, PrlsHNm: how ORCA writes the record
    PrescriberFirst, // MeTrDiHCd, PrlsHCd, PrlsHNm, MeTrDiHNm
};

// Builds the lines of one record. InOut comes last in both orders, so the two variants differ just
// in where the dispenser's name stands relative to the prescriber.
QStringList instRecord(const InstRecord& r, Order order)
{
    if (order == Order::Orca)
        return leaves({{"MeTrDiHCd", r.dispenser.code},
                       {"MeTrDiHNm", r.dispenser.name},
                       {"PrlsHCd", r.prescriber.code},
                       {"PrlsHNm", r.prescriber.name},
                       {"InOut", r.inOut}});
    return leaves({{"MeTrDiHCd", r.dispenser.code},
                   {"PrlsHCd", r.prescriber.code},
                   {"PrlsHNm", r.prescriber.name},
                   {"MeTrDiHNm", r.dispenser.name},
                   {"InOut", r.inOut}});
}

using MonthRecords = QList<std::pair<QString, QList<InstRecord>>>;

// A request-01 answer (summary or medical information) for the months given.
QByteArray monthsAnswer(const QString& resName, const MonthRecords& months, Order order = Order::Orca,
                        const QString& birthDate = QStringLiteral("1948-04-12"))
{
    // Every child is the list of lines of one month; array() then wraps each of them under the
    // repeated element.
    QList<QStringList> monthChildren;
    for (const auto& [month, records] : months) {
        QList<QStringList> institutions;
        for (const InstRecord& r : records)
            institutions << instRecord(r, order);
        // The month is written ahead of its institutions, so a reader going from top to bottom
        // knows it before the first record.
        monthChildren << leaf("MeTrMonth", month) + array("MeTrD_Inf", institutions);
    }
    // Result code 000 marks an answer with data; the tests for answers without data build the
    // document from head("E50") or head("E10") alone.
    return document(
        resName,
        head("000")
            + record(
                "Patient_Information",
                leaves({{"Patient_ID", "00001"}, {"WholeName", "青木　一郎"}, {"BirthDate", birthDate}, {"Sex", "1"}}))
            + array("MeTrMonth_Information", monthChildren));
}

// Dispensed at pharmacies with the prescriber written after the dispenser, in-house at
// clinics, one prescription of the clinic itself; the last record of May and the first of
// April are next to each other, so a value carried over crosses the month.
const MonthRecords kSummary = {
    {"2024-05",
     {{kPharmacyA, kHospital, ""},
      {kPharmacyB, kOwn, ""},
      {kOrtho, kNone, ""},
      {kPharmacyB, kHospital, ""},
      {kPharmacyA, kEye, ""}}},
    {"2024-04", {{kDerma, kNone, ""}, {kPharmacyA, kNone, ""}}},
};

} // namespace

// ORCA writes the prescriber after the dispenser. Each record counts as a whole, so ORCA's
// order gives what the prescriber-first order gives: the prescribers, each in its own month.
TEST(ParseOnlineDrugGet01, EachRecordByItself_SameInstitutionsInBothElementOrders)
{
    // Seven records give four entries. In May, the kOwn prescription is dropped and the second
    // kHospital one is a duplicate; in April, kPharmacyA has no prescriber. Were kEye carried over
    // from the last May record, an entry ひかり眼科|2024-04 would turn up here.
    const QStringList expected = {"東都中央病院|2024-05", "さくら整形外科|2024-05", "ひかり眼科|2024-05",
                                  "みなと皮膚科クリニック|2024-04"};
    struct Case {
        const char* what;
        QByteArray answer;
    };
    QByteArray indented = monthsAnswer("onlinedruggetres", kSummary);
    // Every line break becomes CR LF plus two spaces, so white space appears between the elements
    // while the values stay the same. The expected result is therefore the same as well.
    indented.replace("\n", "\r\n  ");
    const QList<Case> cases = {
        {"ORCA's order", monthsAnswer("onlinedruggetres", kSummary, Order::Orca)},
        {"prescriber first", monthsAnswer("onlinedruggetres", kSummary, Order::PrescriberFirst)},
        {"indented, CR LF (published samples)", indented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DrugSummary s = ParseOnlineDrugGet01(c.answer, kSelf);
        EXPECT_EQ(s.FInstMonthMap, expected);
        EXPECT_EQ(s.FMonthList, QStringList({"2024-05", "2024-04"}));
        EXPECT_TRUE(s.FDrug01HasMonth);
        EXPECT_EQ(s.FBirthDate, "1948-04-12");
        EXPECT_EQ(s.logLine, "DrugGet01 months: 2024-05,2024-04");
    }
}

// Months and institutions are checked apart: a month counts as soon as it is in the answer, even
// if its records yield no institution. An answer without months still gives the log line, with
// nothing after the colon.
TEST(ParseOnlineDrugGet01, Cases)
{
    struct Case {
        const char* what;
        QByteArray answer;
        QString self;
        QStringList months;
        QStringList pairs;
    };
    const QList<Case> cases = {
        {"no data (E50): no month", document("onlinedruggetres", head("E50")), kSelf, {}, {}},
        {"no such patient (E10)", document("onlinedruggetres", head("E10")), kSelf, {}, {}},
        {"own clinic and pharmacy: months only",
         monthsAnswer("onlinedruggetres", {{"2024-05", {{kOwn, kNone, ""}}}, {"2024-03", {{kPharmacyA, kNone, ""}}}}),
         kSelf,
         {"2024-05", "2024-03"},
         {}},
        {"without an own code the clinic is another institution",
         monthsAnswer("onlinedruggetres", {{"2024-05", {{kOwn, kNone, ""}}}}),
         "",
         {"2024-05"},
         {"あおば内科クリニック|2024-05"}},
        {"a name differing in letter case only is one entry",
         monthsAnswer("onlinedruggetres",
                      {{"2024-05",
                        {{{"1310000001", "ABCクリニック"}, kNone, ""}, {{"1310000001", "abcクリニック"}, kNone, ""}}}}),
         kSelf,
         {"2024-05"},
         {"ABCクリニック|2024-05"}},
        {"a record without a name adds nothing",
         monthsAnswer("onlinedruggetres", {{"2024-05", {{{"1310000001", ""}, kNone, ""}}}}),
         kSelf,
         {"2024-05"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DrugSummary s = ParseOnlineDrugGet01(c.answer, c.self);
        EXPECT_EQ(s.FMonthList, c.months);
        EXPECT_EQ(s.FInstMonthMap, c.pairs);
        // The flag follows the months and not the pairs: the case with the own clinic and a
        // pharmacy has two months, no pair, and still expects true.
        EXPECT_EQ(s.FDrug01HasMonth, !c.months.isEmpty());
        EXPECT_EQ(s.logLine, "DrugGet01 months: " + c.months.join(','));
    }
}

// The summary's months are merged with the twelve months ending in the current one. Of the three
// passed in, 2024-02 and 2024-03 are already among the twelve, so 2022-07 alone is added, at the
// end because it is the oldest.
TEST(TainDetailMonths, SummaryMonthsPlusTheLastTwelve_NewestFirst_EachOnce)
{
    // The 31st is chosen on purpose: February has no such day, so month arithmetic that rolled
    // over into March would list 2024-03 twice and miss 2024-02.
    const QDate today(2024, 3, 31);
    const QStringList twelve = {"2024-03", "2024-02", "2024-01", "2023-12", "2023-11", "2023-10",
                                "2023-09", "2023-08", "2023-07", "2023-06", "2023-05", "2023-04"};
    EXPECT_EQ(tainDetailMonths({}, today), twelve);
    EXPECT_EQ(tainDetailMonths({"2024-02", "2022-07", "2024-03"}, today), twelve + QStringList{"2022-07"});
    EXPECT_EQ(drugGet02MonthsLogLine({"2024-03", "2024-02"}), "DrugGet02 months: 2024-03,2024-02");
    // Two requests are expected: one with an empty month, then one for the month six back from
    // today, 2024-03 to 2023-09.
    EXPECT_EQ(medInfoRequestMonths(today), QStringList({"", "2023-09"}));
}

namespace {

// The drug code is fixed, so the same number shows up in every expected drug below. Times is text
// here, which lets a test send an empty or non-numeric value.
QStringList drug(const QString& name, const QString& qua, const QString& unit, const QString& times,
                 const QString& cls = QStringLiteral("21"), const QString& ingredient = QString())
{
    return leaves({{"MeTrIdCl", cls},
                   {"DrugC", "610463189"},
                   {"DrugN", name},
                   {"IngreN", ingredient},
                   {"Unit", unit},
                   {"Qua1", qua},
                   {"Times", times}});
}

// PrDate is always the first of May, a day no test uses as DiDay. An expected date such as
// 20240503 thus proves that the day comes from DiDay and not from PrDate.
QStringList day(const QString& diDay, const InstRecord& r, const QList<QStringList>& drugs, bool drugInfs = true)
{
    QStringList lines = leaves({{"DiDay", diDay},
                                {"PrDate", "2024-05-01"},
                                {"MeTrDiHCd", r.dispenser.code},
                                {"MeTrDiHNm", r.dispenser.name},
                                {"PrlsHCd", r.prescriber.code},
                                {"PrlsHNm", r.prescriber.name}});
    // With drugInfs false the container is missing altogether, which is a different input from a
    // container without drugs.
    if (drugInfs)
        lines += record("DrugInfs", array("DrugInf", drugs));
    return lines;
}

// Each pair is one InOut group with its days. The month and the insurer block stand before the
// groups, so the parser has to get past elements it does not report.
QByteArray detailAnswer(const QList<std::pair<QString, QList<QStringList>>>& groups)
{
    QList<QStringList> children;
    for (const auto& [inOut, days] : groups)
        children << leaf("InOut", inOut) + record("DiDateInfs", array("DiDateInf", days));
    return document("onlinedruggetres",
                    head("000") + leaf("MeTrMonth", "2024-05") + record("QuaInf", leaves({{"InsNum", "06130012"}}))
                        + array("MeTrMonthInf", children));
}

// Flattens a prescription into one string, so that a failing comparison shows every field at once.
// '|' separates the prescription's fields, ',' the drugs and '/' the fields of a drug; Kai is a
// number, so a missing count reads 0, not empty.
QString describe(const TPrescription& p)
{
    QStringList drugs;
    for (const TDrugItem& d : p.Drugs)
        drugs << QStringList{d.SryName, d.Suryo, d.Tani, QString::number(d.Kai), d.SryKbn, d.DrugC, d.IngreN}.join('/');
    return QStringList{p.PrescDate, p.InstitutionCd, p.InstitutionName, drugs.join(',')}.join('|');
}

} // namespace

// Days of both groups land in one list in answer order, and the two on the 10th stay separate.
// Times counts when it is a plain number: "14" gives 14, while "" and "7日" give 0. Text is kept as
// sent, including the outer blanks and the wide space in the ingredient.
TEST(ParseOnlineDrugGet02, DaysOfEveryGroup_InstitutionAndDrugsAsSent)
{
    const QByteArray answer = detailAnswer({
        {"1",
         {day("03", {kHospital, kNone, ""}, {drug("ファモチジン錠", "2", "錠", "14", "21", "ファモチジン")}),
          day("10", {kPharmacyA, kEye, ""},
              {drug("A&B錠", "1", "錠", ""), drug("点眼液", "1", "本", "7日", "23", " レボフロキサシン　水和物 ")})}},
        {"2",
         {day("10", {kPharmacyB, {"1310000099", ""}, ""}, {drug("C錠", "", "", "5")}),
          day("21", {kPharmacyA, {"  ", "空白の処方元"}, ""}, {}, false)}},
    });
    // The year and month of each date come with this argument: "2024-05" and day "03" make
    // 20240503.
    const DrugDetail d = ParseOnlineDrugGet02(answer, "2024-05");
    EXPECT_EQ(d.logLine, "");
    QStringList got;
    for (const TPrescription& p : d.prescriptions)
        got << describe(p);
    EXPECT_EQ(got,
              QStringList({
                  "20240503|1310000012|東都中央病院|ファモチジン錠/2/錠/14/21/610463189/ファモチジン",
                  "20240510|1310300099|ひかり眼科|A&B錠/1/錠/0/21/610463189/,"
                  "点眼液/1/本/0/23/610463189/ レボフロキサシン　水和物 ",
                  // A prescriber code without a name keeps the code and an empty name.
                  "20240510|1310000099||C錠///5/21/610463189/",
                  // A blank prescriber code: the dispenser, both code and name.
                  "20240521|1340100011|みどり薬局|",
              }));
}

TEST(ParseOnlineDrugGet02, UnreadableOrEmptyAnswers)
{
    // The XML breaks off with its elements still open. The parser must report that through logLine
    // and return no prescriptions, whereas the well-formed E50 answer below is a normal empty
    // result and logs nothing.
    const DrugDetail broken = ParseOnlineDrugGet02("<?xml version=\"1.0\"?>\n<xmlio2>\n<onlinedruggetres>", "2024-05");
    EXPECT_TRUE(broken.prescriptions.isEmpty());
    EXPECT_TRUE(broken.logLine.startsWith("ParseOnlineDrugGet02 Error: ")) << qPrintable(broken.logLine);

    const DrugDetail none = ParseOnlineDrugGet02(document("onlinedruggetres", head("E50")), "2024-05");
    EXPECT_TRUE(none.prescriptions.isEmpty());
    EXPECT_EQ(none.logLine, "");
}

// Medical information: ORCA leaves an empty InOut out, so an entry ends with its record.
TEST(ParseOnlineMedGet, EachRecordIsOneEntry_WithOrWithoutInOut)
{
    // Empty and filled InOut values alternate, and the last May record has none. A parser that
    // waited for InOut to finish an entry would run that record into the first one of April.
    const QByteArray answer = monthsAnswer("onlinemedgetres",
                                           {{"2024-05",
                                             {{kHospital, kNone, "2"},
                                              {kEye, kNone, ""},
                                              {kPharmacyA, kNone, "2"},
                                              {kOwn, kNone, "2"},
                                              {kPharmacyB, kDerma, ""}}},
                                            {"2024-04", {{kOrtho, kNone, ""}, {kHospital, kNone, "1"}}}});
    // The third argument holds the entries already known. The hospital's April entry is among them
    // and is not added again, but its May entry is new, because name and month are compared
    // together.
    const MedInfo info = ParseOnlineMedGet(answer, kSelf, {"東都中央病院=2024-04"});
    EXPECT_EQ(info.added,
              QStringList({"東都中央病院=2024-05", "ひかり眼科=2024-05", "みなと皮膚科クリニック=2024-05",
                           "さくら整形外科=2024-04"}));
    EXPECT_EQ(info.logLines,
              QStringList({"MedGet: 東都中央病院=2024-05", "MedGet: ひかり眼科=2024-05",
                           "MedGet: みなと皮膚科クリニック=2024-05", "MedGet: さくら整形外科=2024-04"}));
    EXPECT_TRUE(ParseOnlineMedGet(document("onlinemedgetres", head("E10")), kSelf, {}).added.isEmpty());
}

TEST(ParseCheckupResponse, Cases)
{
    // The detail block repeats the first date under the same element name, EffectiveTime, so a
    // parser that collected the element wherever it occurs would see it twice. value(0) gives an
    // empty string for an empty list instead of failing.
    const auto answer = [](const QStringList& dates) {
        QList<QStringList> children;
        for (const QString& d : dates)
            children << leaf("EffectiveTime", d);
        return document("onlinespecgetres",
                        head("000") + array("EffectiveTime_Information", children)
                            + array("SpecificHealthCheckupInfo", {leaf("EffectiveTime", dates.value(0))}));
    };
    struct Case {
        const char* what;
        QByteArray answer;
        QStringList dates;
    };
    // The byte-order mark has to stay in front of the XML declaration; the line breaks are changed
    // afterwards and leave it untouched.
    QByteArray withBom = "\xEF\xBB\xBF" + answer({"2024-05-20"});
    withBom.replace("\n", "\r\n");
    const QList<Case> cases = {
        {"two checkups in answer order; the detail's date is no second entry",
         answer({"2024-11-18", "2023-11-20"}),
         {"2024-11-18", "2023-11-20"}},
        {"the same date twice is one entry", answer({"2024-11-18", "2024-11-18"}), {"2024-11-18"}},
        {"seven characters are no date", answer({"2024-05", "2023-11-20"}), {"2023-11-20"}},
        {"byte-order mark and CR LF", withBom, {"2024-05-20"}},
        {"no data (E50)", document("onlinespecgetres", head("E50")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseCheckupResponse(c.answer), c.dates);
    }
}

// Opening a second patient whose summary request fails after a first one loaded: nothing of
// the first patient remains.
TEST(TainHistory, SecondPatientWhoseSummaryFails_KeepsNothingOfTheFirst)
{
    TainHistory h;
    ASSERT_TRUE(beginTainHistory(h, "00001"));
    applyDrugSummary(h, ParseOnlineDrugGet01(monthsAnswer("onlinedruggetres", kSummary), kSelf));
    // Has to follow applyDrugSummary, which supplies the summary's months that are merged here.
    h.FMonthList = tainDetailMonths(h.FMonthList, QDate(2024, 6, 15));
    h.FPrescList +=
        ParseOnlineDrugGet02(detailAnswer({{"1", {day("03", {kHospital, kNone, ""}, {drug("X錠", "1", "錠", "7")})}}}),
                             "2024-05")
            .prescriptions;
    h.FTkkDates = {"2024-05-20"};
    // The list is passed in as the known entries and then extended by what was added, so a
    // repeated answer would not create duplicates.
    h.FMedInstMonths +=
        ParseOnlineMedGet(monthsAnswer("onlinemedgetres", {{"2024-05", {{kEye, kNone, "2"}}}}), kSelf, h.FMedInstMonths)
            .added;
    h.FDrugLoadOK = true;
    // These two make sure the first patient really left something behind; otherwise the checks for
    // emptiness below would pass without proving anything.
    ASSERT_TRUE(h.FDrug01HasMonth);
    ASSERT_FALSE(h.FPrescList.isEmpty());

    h.FBirthDate.clear(); // the opening empties it before loading
    // A non-blank ID returns true, meaning requests may follow, and the lists and flags of the
    // previous patient are already emptied at this point, before an answer arrives.
    ASSERT_TRUE(beginTainHistory(h, "00002"));
    // ... and the summary request has no answer: the load ends here.
    EXPECT_TRUE(h.FMonthList.isEmpty());
    EXPECT_TRUE(h.FPrescList.isEmpty());
    EXPECT_TRUE(h.FInstMonthMap.isEmpty());
    EXPECT_TRUE(h.FMedInstMonths.isEmpty());
    EXPECT_TRUE(h.FTkkDates.isEmpty());
    // Rests on the clear() above, so it shows that the birth date stays empty, not that
    // beginTainHistory empties it.
    EXPECT_EQ(h.FBirthDate, "");
    EXPECT_FALSE(h.FDrug01HasMonth);
    EXPECT_FALSE(h.FDrugLoadOK);

    // A blank ID clears the flags and nothing else; no request is to be sent.
    h.FTkkDates = {"2024-05-20"};
    // Set again because the previous call turned it off; without this the check after the blank ID
    // could not fail.
    h.FDrugLoadOK = true;
    EXPECT_FALSE(beginTainHistory(h, "  "));
    EXPECT_FALSE(h.FDrugLoadOK);
    EXPECT_EQ(h.FTkkDates, QStringList({"2024-05-20"}));
}
