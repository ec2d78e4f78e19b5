// SPDX-License-Identifier: MIT
// The own-clinic history: ORCA's calendar, department and treatment answers read, the day
// text, the months shown (look-back, all mode, the month buttons) and the requests asked for.
#include "druginfo/SelfHistory.h"

#include "OrcaLayout.h"

#include "core/TextRules.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace OrcaLayout;

namespace {

// Builds XML answers in ORCA's layout from short lists, hands them to the readers directly, and
// then drives the whole history against a fake that keeps its data in maps. The path under test is
// calendar, then the departments of each marked day, then the treatment of the first department,
// and from there to the day text in the memo. addDay fills the maps, api() turns them into the
// three request callbacks, and every callback logs its call before answering. The history tests
// therefore check two things: what is shown, and which requests were sent in which order. The
// dates are fixed, so the month arithmetic gives the same result on every run.
const QString U3000 = QStringLiteral("\u3000");

QStringList medicalHead()
{
    // The head shared by the successful answers. The failure answers of FakeOrca carry an
    // Api_Result alone, with neither this head nor a list.
    return leaves({{"Information_Date", "2024-06-15"},
                   {"Information_Time", "10:00:00"},
                   {"Api_Result", "00"},
                   {"Api_Result_Message", "処理終了"},
                   {"Reskey", "Medical Info"}})
        + record("Patient_Information", leaves({{"Patient_ID", "00012"}, {"WholeName", "鈴木　花子"}}));
}

// A class-03 answer: one Medical_List_Information_child per item with its calendar.
QByteArray calendarAnswer(const QString& month, const QStringList& calendars)
{
    // The items differ in Perform_Calendar only, so a test over several calendars shows how their
    // days are merged and nothing else.
    QList<QStringList> items;
    for (const QString& c : calendars) {
        items.append(leaves({{"Medical_Class", "21"},
                             {"Medical_Class_Name", "内服薬剤"},
                             {"Medication_Code", "620008101"},
                             {"Medication_Name", "アムロジピン錠５ｍｇ"},
                             {"Unit_Code", "016"},
                             {"Unit_Code_Name", "錠"},
                             {"Medical_Class_code", "0"},
                             {"Perform_Total_Number", "01"},
                             {"Perform_Calendar", c}}));
    }
    return document("medicalget03res",
                    medicalHead() + leaf("Perform_Date", month) + array("Medical_List_Information", items));
}

// The string has 31 characters whatever the month, and day d sits at index d - 1: calendarWith({7,
// 21}) sets indexes 6 and 20. Days must lie in 1 to 31.
QString calendarWith(std::initializer_list<int> days)
{
    QString c(31, QLatin1Char('0'));
    for (const int d : days)
        c[d - 1] = QLatin1Char('1');
    return c;
}

// A class-01 answer naming the departments of one day.
QByteArray departmentsAnswer(const QString& day, const QStringList& departments)
{
    // The visits keep the order of the given codes, and the choice of the first department rests
    // on that order. An empty list gives an answer without visits.
    QList<QStringList> visits;
    for (const QString& d : departments) {
        visits.append(leaves({{"Perform_Date", day},
                              {"Department_Code", d},
                              {"Department_Name", d == "01" ? "内科" : "循環器科"},
                              {"Sequential_Number", "1"},
                              {"Insurance_Combination_Number", "0002"}}));
    }
    return document("medicalget01res", medicalHead() + array("Medical_List_Information", visits));
}

// All values are strings, so that a case can hold a blank name, a missing number or full-width
// digits. The cases fill the members by position.
struct Med {
    QString code, name, number, unit;
};
// The class and its number stand once, ahead of the medications, so a reader has to carry both on
// to each drug that follows.
struct MedClass {
    QString cls, number;
    QList<Med> meds;
};

// A class-02 answer in ORCA's element order; empty values are left out as ORCA does.
QByteArray treatmentAnswer(const QString& day, const QString& department, const QList<MedClass>& classes)
{
    QList<QStringList> children;
    for (const MedClass& c : classes) {
        QList<QStringList> meds;
        for (const Med& m : c.meds) {
            // Unit_Code is emptied together with the unit name, so a medication without a unit has
            // no unit element at all. Its end can then be seen only from the next code or the end
            // of the record.
            meds.append(leaves({{"Medication_Code", m.code},
                                {"Medication_Name", m.name},
                                {"Medication_Number", m.number},
                                {"Unit_Code", m.unit.isEmpty() ? QString() : QStringLiteral("016")},
                                {"Unit_Code_Name", m.unit}}));
        }
        children.append(leaves({{"Medical_Class", c.cls},
                                {"Medical_Class_Name", "区分"},
                                {"Medical_Class_Number", c.number},
                                {"Medical_Class_Point", "10"},
                                {"Medical_Class_Money", "0"},
                                {"Medical_Class_code", "0"}})
                        + array("Medication_info", meds));
    }
    // The classes sit inside a single list entry, and each class nests its own Medication_info
    // array.
    const QStringList list =
        array("Medical_List_Information",
              {leaves({{"Insurance_Combination_Number", "0002"}}) + array("Medical_Information", children)});
    return document("medicalget02res",
                    medicalHead()
                        + leaves({{"Perform_Date", day},
                                  {"Department_Code", department},
                                  {"Department_Name", "内科"},
                                  {"Sequential_Number", "1"}})
                        + list);
}

// Flattens the drugs to one string, such as "A錠|1|錠|0|210", so that a comparison covers all five
// members and the order at once. Empty members leave adjacent bars.
QString drugs(const QList<TSelfDrug>& list)
{
    QStringList parts;
    for (const TSelfDrug& d : list)
        parts << QStringLiteral("%1|%2|%3|%4|%5").arg(d.Name, d.Suryo, d.Tani).arg(d.Days).arg(d.MedClass);
    return parts.join(QLatin1Char(';'));
}

// ORCA in memory: per month a calendar, per day its departments, per day and department its
// treatment. Records every request as "path month-or-day ID [department]".
class FakeOrca {
public:
    QString knownId = QStringLiteral("00012"); // the ID as ORCA stores it
    QMap<QString, QStringList> calendars;      // month -> calendar values
    QMap<QString, QStringList> departments;    // day -> department codes
    QMap<QString, QList<MedClass>> treatments; // "day|department" -> classes
    QStringList requests;

    // The callbacks capture this, so the fake must outlive the returned object. They read the maps
    // when called, so days added after api() are seen as well.
    SelfHistoryRequests api()
    {
        SelfHistoryRequests r;
        r.calendar = [this](const QString& id, const QString& month) -> Result<QByteArray> {
            // The request layer's retry: the ID as typed, then zero-filled.
            requests << "api01rv2/medicalgetv2?class=03 " + month + " " + id;
            // Trimming and padding to five characters turns " 12 " into "00012", which matches.
            // The log keeps the ID exactly as passed and gets one entry per call, not one per
            // retry.
            if (trimText(id).rightJustified(5, QLatin1Char('0')) != knownId)
                return document("medicalget03res", leaves({{"Api_Result", "10"}}));
            // A month never filled by addDay gets an answer without any calendar, which is how the
            // tests make an empty month.
            if (!calendars.contains(month))
                return document("medicalget03res", leaves({{"Api_Result", "15"}}));
            return calendarAnswer(month, calendars.value(month));
        };
        r.departments = [this](const QString& id, const QString& day) -> Result<QByteArray> {
            requests << "api01rv2/medicalgetv2?class=01 " + day + " " + id;
            if (id != knownId) // no retry for the day requests
                return document("medicalget01res", leaves({{"Api_Result", "10"}}));
            // value() yields an empty list for an unknown day and adds nothing to the map, so the
            // answer then names no department.
            return departmentsAnswer(day, departments.value(day));
        };
        r.treatment = [this](const QString& id, const QString& day, const QString& department) -> Result<QByteArray> {
            requests << "api01rv2/medicalgetv2?class=02 " + day + " " + id + " " + department;
            if (id != knownId)
                return document("medicalget02res", leaves({{"Api_Result", "10"}}));
            // The key joins day and department, as in "2024-06-03|01", and must be built the same
            // way as in addDay.
            return treatmentAnswer(day, department, treatments.value(day + "|" + department));
        };
        return r;
    }

    // Expects the day as yyyy-MM-dd: "2024-06-03" goes to month "2024-06" and sets index 2 of a
    // new calendar. Each call adds its own calendar, so a second department on the same day marks
    // that day twice and the reader has to merge it. Departments keep the order of the calls,
    // while a repeated day and department replaces the earlier treatment.
    void addDay(const QString& day, const QList<MedClass>& classes, const QString& department = "01")
    {
        QStringList& c = calendars[day.left(7)];
        QString calendar(31, QLatin1Char('0'));
        calendar[day.mid(8, 2).toInt() - 1] = QLatin1Char('1');
        c << calendar;
        departments[day] << department;
        treatments[day + "|" + department] = classes;
    }
};

// Class 210 with number 14 always shows as two lines below the date: the name with "1錠", then
// "14日分".
QList<MedClass> oneDrug(const QString& name)
{
    return {{"210", "14", {{"620000001", name, "1", "錠"}}}};
}

} // namespace

// --- Readers ---

TEST(SelfCalendarDays, PositionsHoldingOne_AreDaysNewestFirstEachOnce)
{
    struct Case {
        const char* what;
        QStringList calendars;
        QStringList days;
    };
    // Only the character 1 marks a day. The calendars {7} and {7, 21} must give 21 and 7 once
    // each, and the sorting runs over all calendars together: {1, 30} and {15} give 30, 15, 1.
    const QList<Case> cases = {
        {"third character", {"0010000000000000000000000000000"}, {"2024-05-03"}},
        {"2 is no day", {"0020000000000000000000000000000"}, {}},
        {"two lines, one day", {calendarWith({7}), calendarWith({7, 21})}, {"2024-05-21", "2024-05-07"}},
        {"newest first across lines",
         {calendarWith({1, 30}), calendarWith({15})},
         {"2024-05-30", "2024-05-15", "2024-05-01"}},
        {"day 31", {calendarWith({31})}, {"2024-05-31"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SelfCalendarDays(calendarAnswer("2024-05", c.calendars), "2024-05"), c.days);
    }
    // Published samples are indented and end lines in CR LF.
    const QByteArray indented = "<xmlio2>\r\n  <medicalget03res type=\"record\">\r\n    <Perform_Calendar "
                                "type=\"string\">0000000000000000010000000000000</Perform_Calendar>\r\n  "
                                "</medicalget03res>\r\n</xmlio2>";
    // The 1 is the 18th character. This answer holds no Perform_Date, so year and month can come
    // only from the argument.
    EXPECT_EQ(SelfCalendarDays(indented, "2015-08"), QStringList{"2015-08-18"});
}

TEST(FirstDepartmentCode, TwoDepartments_TheFirstOnly_NoneWithoutVisits)
{
    // The first code in answer order wins, not the lowest one: 08 comes before 01 here.
    EXPECT_EQ(FirstDepartmentCode(departmentsAnswer("2024-05-07", {"08", "01"})), std::optional<QString>("08"));
    EXPECT_EQ(FirstDepartmentCode(document("medicalget01res", leaves({{"Api_Result", "15"}}))), std::nullopt);
}

TEST(ParseMedicalGet02, OnlyDrugCodes_ClassAndNumberCarry_NoUnitClosesAtNextCodeOrRecordEnd)
{
    struct Case {
        const char* what;
        QList<MedClass> classes;
        QString expected;
    };
    // In the first case the codes starting with 0, 1 and 7 drop out and those starting with 6
    // stay, even when both kinds share a class, and 14 reaches both drugs of class 210. In the
    // second, the cream has no unit and must not take 枚 from the tape after it, while the saline
    // has neither number nor unit and still counts. Full-width "１４" is not read as a number, so
    // the days become 0.
    const QList<Case> cases = {
        {"procedure (1...) and material (7...) left out, drugs kept",
         {{"120", "1", {{"112007410", "再診料", "1", ""}}},
          {"400",
           "1",
           {{"099999908", "包括算定（剤）", "1", ""}, {"620811502", "ワルファリンＫ錠１ｍｇ「Ｆ」", "2", "錠"}}},
          {"700", "1", {{"728580000", "血管造影用カテーテル", "2", "本"}, {"170012410", "造影剤注入", "1", ""}}},
          {"210",
           "14",
           {{"620008101", "アムロジピン錠５ｍｇ", "1", "錠"}, {"620008202", "ロスバスタチン錠", "2", "錠"}}}},
         "ワルファリンＫ錠１ｍｇ「Ｆ」|2|錠|1|400;アムロジピン錠５ｍｇ|1|錠|14|210;ロスバスタチン錠|2|錠|14|210"},
        {"a drug without unit before another drug, and one at the end of its class",
         {{"230",
           "1",
           {{"620009202", "ヘパリン類似物質クリーム", "25", ""}, {"620009303", "ロキソニンテープ", "7", "枚"}}},
          {"330", "1", {{"640000001", "生理食塩液", "", ""}}}},
         "ヘパリン類似物質クリーム|25||1|230;ロキソニンテープ|7|枚|1|230;生理食塩液|||1|330"},
        {"class number that is no whole number",
         {{"210", "１４", {{"620000001", "A錠", "1", "錠"}}}},
         "A錠|1|錠|0|210"},
        {"blank name is not a drug", {{"210", "7", {{"620000001", " ", "1", "錠"}}}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drugs(ParseMedicalGet02(treatmentAnswer("2024-05-07", "01", c.classes))), c.expected);
    }
}

TEST(ParseMedicalGet02, ValuesEscapedAndTrimmed)
{
    // Unit_Code is absent here, so the unit must come from Unit_Code_Name alone. The blanks around
    // 210 and 1 are removed and the entity in the name is decoded.
    const QByteArray answer = "<xmlio2>\n<Medical_Class type=\"string\"> 210 </Medical_Class>\n"
                              "<Medical_Class_Number type=\"string\">7</Medical_Class_Number>\n"
                              "<Medication_Code type=\"string\">620000001</Medication_Code>\n"
                              "<Medication_Name type=\"string\">A&amp;B錠</Medication_Name>\n"
                              "<Medication_Number type=\"string\"> 1 </Medication_Number>\n"
                              "<Unit_Code_Name type=\"string\">錠</Unit_Code_Name>\n</xmlio2>";
    EXPECT_EQ(drugs(ParseMedicalGet02(answer)), "A&B錠|1|錠|7|210");
}

// --- The day text ---

TEST(SelfDayLines, GroupsByDaysLargestFirst_DaysLineRules)
{
    const auto drug = [](const char* name, const char* qty, const char* unit, qint32 days, const char* cls) {
        return TSelfDrug{name, qty, unit, days, cls};
    };
    struct Case {
        const char* what;
        QList<TSelfDrug> drugs;
        QStringList lines;
    };
    // Drugs with equal days form one group, closed by its days line. In the last case B and E
    // share the 7-day group although other drugs stand between them in the answer, and the groups
    // follow as 28, 7, 1. The 1-day group gets its line only if it holds an oral drug, so the
    // cream ends without one. An empty quantity also hides the unit: "Cクリーム" stands without 本.
    const QList<Case> cases = {
        {"oral and other with 1 day: one group, 1日分",
         {drug("A錠", "1", "錠", 1, "210"), drug("Bクリーム", "10", "g", 1, "230")},
         {"2024.05.07", "A錠　1錠", "Bクリーム　10g", "　　1日分"}},
        {"1 day without oral drug: no days line",
         {drug("Bクリーム", "10", "g", 1, "230")},
         {"2024.05.07", "Bクリーム　10g"}},
        {"0 days: never a days line", {drug("C注", "1", "管", 0, "21")}, {"2024.05.07", "C注　1管"}},
        {"class \"2\" is not oral", {drug("D散", "1", "g", 1, "2")}, {"2024.05.07", "D散　1g"}},
        {"largest first, answer order within a group",
         {drug("B錠", "2", "錠", 7, "210"), drug("Cクリーム", "", "本", 1, "230"), drug("A錠", "1", "錠", 28, "210"),
          drug("E錠", "1", "錠", 7, "210")},
         {"2024.05.07", "A錠　1錠", "　　28日分", "B錠　2錠", "E錠　1錠", "　　7日分", "Cクリーム"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(selfDayLines("2024-05-07", c.drugs), c.lines);
    }
    // Without drugs not even the date line appears, which lets a caller tell an empty day by its
    // empty list.
    EXPECT_TRUE(selfDayLines("2024-05-07", {}).isEmpty());

    // The blank line is added only when the memo has text and the new day has lines. The empty day
    // in the middle therefore leaves one blank line between the two dates, not two.
    QStringList memo;
    appendSelfDay(memo, "2024-05-21", {drug("A錠", "1", "錠", 14, "210")});
    appendSelfDay(memo, "2024-05-07", {});
    appendSelfDay(memo, "2024-05-07", {drug("B錠", "1", "錠", 14, "210")});
    EXPECT_EQ(memo, (QStringList{"2024.05.21", "A錠　1錠", "　　14日分", "", "2024.05.07", "B錠　1錠", "　　14日分"}));
}

// --- Months and header ---

TEST(SelfMonths, ShiftLookBackAllModeAndHeader)
{
    EXPECT_EQ(shiftMonth("2024-01", -1), "2023-12");
    EXPECT_EQ(shiftMonth("2024-12", 1), "2025-01");
    // Going back 25 months is two years to 2022-03 and one month more. A month that does not
    // exist, or an empty string, gives an empty result.
    EXPECT_EQ(shiftMonth("2024-03", -25), "2022-02");
    EXPECT_EQ(shiftMonth("2024-13", 1), "");
    EXPECT_EQ(shiftMonth("", -1), "");
    // The six months before the given one, nearest first and without the month itself, which the
    // caller has to ask for separately.
    EXPECT_EQ(selfLookBackMonths("2024-03"),
              (QStringList{"2024-02", "2024-01", "2023-12", "2023-11", "2023-10", "2023-09"}));
    // With no month shown yet, the step starts from today's month. The 31st must not matter, since
    // February has no such day. A month already shown takes precedence over the date.
    EXPECT_EQ(selfMonthAfterStep("", -1, QDate(2024, 3, 31)), "2024-02");
    EXPECT_EQ(selfMonthAfterStep("2024-12", 1, QDate(2024, 3, 31)), "2025-01");

    // The 24 months include the current one, so index 20 is 20 months back and the last entry,
    // index 23, is 23 months back.
    const QStringList all = selfAllModeMonths(QDate(2024, 3, 31));
    ASSERT_EQ(all.size(), 24);
    EXPECT_EQ(all.first(), "2024-03");
    EXPECT_EQ(all.at(20), "2022-07");
    EXPECT_EQ(all.last(), "2022-04");

    // The members are the month label, whether the month buttons are enabled, and the caption of
    // the button that switches the mode. That caption names the view a click leads to: "全て" in the
    // month view, "当月" in the all mode.
    EXPECT_EQ(selfHeader("2024-05", false), (SelfHeader{"2024年05月", true, "全て"}));
    EXPECT_EQ(selfHeader("2024-05", true), (SelfHeader{"全て", false, "当月"}));
    EXPECT_EQ(selfHeader("", false), (SelfHeader{"", true, "全て"}));
}

// --- The history as shown ---

class SelfHistoryShow : public ::testing::Test {
protected:
    const QDate today{2024, 6, 15};
    FakeOrca orca;
    SelfHistory self;

    // Resets before showing, as when a patient is opened, so that the month and mode left by an
    // earlier call do not carry over.
    void open(const QString& id = "00012")
    {
        self.ResetForPatient();
        self.ShowSelfHistory(id, today, orca.api());
    }
};

TEST_F(SelfHistoryShow, CurrentMonthWithData_NewestDayFirst_BlankLineBetween)
{
    // The days are added oldest first, so the expected order cannot come from the order of
    // insertion.
    orca.addDay("2024-06-03", oneDrug("A錠"));
    orca.addDay("2024-06-10", oneDrug("B錠"));
    open();
    EXPECT_EQ(self.FSelfMonth, "2024-06");
    EXPECT_EQ(self.MemoSelf,
              (QStringList{"2024.06.10", "B錠　1錠", "　　14日分", "", "2024.06.03", "A錠　1錠", "　　14日分"}));
    EXPECT_EQ(self.header, (SelfHeader{"2024年06月", true, "全て"}));
    // The text ends with a line break after its last line, not only between lines.
    EXPECT_EQ(self.memoText(), self.MemoSelf.join("\r\n") + "\r\n");
}

TEST_F(SelfHistoryShow, EmptyCurrentMonth_LooksBackToNearestMonth_ThenPrevAndNextMoveFromThere)
{
    // June and May are empty, so opening stops at April, and FSelfMonth takes the month found
    // rather than the one asked for. The buttons count from that month.
    orca.addDay("2024-04-22", oneDrug("A錠"));
    orca.addDay("2024-02-05", oneDrug("B錠"));
    open();
    EXPECT_EQ(self.FSelfMonth, "2024-04");
    EXPECT_EQ(self.header.LabelSelfMonth, "2024年04月");
    EXPECT_EQ(self.MemoSelf.first(), "2024.04.22");

    // "前月" continues from the month shown: March is empty, so February is found.
    self.BtnSelfPrevMonthClick("00012", today, orca.api());
    EXPECT_EQ(self.FSelfMonth, "2024-02");
    EXPECT_EQ(self.MemoSelf.first(), "2024.02.05");

    // "翌月" goes to March, which looks back to February again.
    self.BtnSelfNextMonthClick("00012", today, orca.api());
    EXPECT_EQ(self.FSelfMonth, "2024-02");
}

TEST_F(SelfHistoryShow, NextAtCurrentMonthWithData_ReturnsToCurrentMonth)
{
    orca.addDay("2024-06-03", oneDrug("A錠"));
    // May has data as well, which shows that the look-back from July stops at the nearest month
    // and does not go on.
    orca.addDay("2024-05-20", oneDrug("B錠"));
    open();
    self.BtnSelfNextMonthClick("00012", today, orca.api());
    // July has nothing yet: the look-back shows June, the current month.
    EXPECT_EQ(self.FSelfMonth, "2024-06");
    EXPECT_EQ(self.header.LabelSelfMonth, "2024年06月");
    EXPECT_EQ(self.MemoSelf.first(), "2024.06.03");
}

TEST_F(SelfHistoryShow, NothingInSixMonthsBack_MonthKept_MemoEmpty_SevenMonthsAsked)
{
    orca.addDay("2023-11-30", oneDrug("A錠")); // seven months back: out of reach
    open();
    EXPECT_EQ(self.FSelfMonth, "2024-06");
    EXPECT_TRUE(self.MemoSelf.isEmpty());
    EXPECT_EQ(self.header.LabelSelfMonth, "2024年06月");
    // June and the six months back to December 2023 are asked for, one calendar request each. No
    // day is marked in them, so no day request is sent.
    EXPECT_EQ(orca.requests.size(), 7);
    EXPECT_EQ(orca.requests.last(), "api01rv2/medicalgetv2?class=03 2023-12 00012");
}

TEST_F(SelfHistoryShow, AllMode_CurrentMonthAnd20MonthsBack_BothNewestFirst_ButtonsDisabled_BackToMonth)
{
    orca.addDay("2024-06-03", oneDrug("A錠"));
    // Twenty months back, and so inside the all mode, though far beyond the look-back of the month
    // view.
    orca.addDay("2022-10-12", oneDrug("B錠"));
    orca.addDay("2022-06-30", oneDrug("C錠")); // 24 months back: outside the all mode
    open();
    self.BtnSelfAllClick("00012", today, orca.api());
    EXPECT_TRUE(self.FSelfAllMode);
    EXPECT_EQ(self.MemoSelf,
              (QStringList{"2024.06.03", "A錠　1錠", "　　14日分", "", "2022.10.12", "B錠　1錠", "　　14日分"}));
    EXPECT_EQ(self.header, (SelfHeader{"全て", false, "当月"}));
    // The all mode leaves the month untouched, so the second click can return to it.
    EXPECT_EQ(self.FSelfMonth, "2024-06");

    self.BtnSelfAllClick("00012", today, orca.api());
    EXPECT_FALSE(self.FSelfAllMode);
    EXPECT_EQ(self.header, (SelfHeader{"2024年06月", true, "全て"}));
    EXPECT_EQ(self.MemoSelf.first(), "2024.06.03");

    // "前月" from the all mode leaves it.
    self.BtnSelfAllClick("00012", today, orca.api());
    self.BtnSelfPrevMonthClick("00012", today, orca.api());
    EXPECT_FALSE(self.FSelfAllMode);
}

TEST_F(SelfHistoryShow, TwoDepartmentsOnADay_OnlyFirstRequestedAndShown)
{
    orca.addDay("2024-06-03", oneDrug("内科の錠"), "01");
    // The same day is now marked in two calendars, yet only one department request may follow, and
    // one treatment request for 01, the first code added.
    orca.addDay("2024-06-03", oneDrug("循環器の錠"), "08");
    open();
    EXPECT_EQ(self.MemoSelf, (QStringList{"2024.06.03", "内科の錠　1錠", "　　14日分"}));
    EXPECT_EQ(
        orca.requests,
        (QStringList{"api01rv2/medicalgetv2?class=03 2024-06 00012", "api01rv2/medicalgetv2?class=01 2024-06-03 00012",
                     "api01rv2/medicalgetv2?class=02 2024-06-03 00012 01"}));
}

TEST_F(SelfHistoryShow, DayWithoutDrugs_AddsNothing_LookBackGoesOn)
{
    // The calendar marks this day and its treatment is answered, but it holds only a procedure. A
    // month counts as empty when no drug lines result, not when its calendar is empty.
    orca.addDay("2024-06-03", {{"120", "1", {{"112007410", "再診料", "1", ""}}}});
    orca.addDay("2024-05-03", oneDrug("A錠"));
    open();
    EXPECT_EQ(self.FSelfMonth, "2024-05");
    EXPECT_EQ(self.MemoSelf.first(), "2024.05.03");
}

TEST_F(SelfHistoryShow, IdWithoutItsZeros_CalendarThroughRetry_DayRequestsCarryItAsTyped)
{
    orca.addDay("2024-06-03", oneDrug("A錠"));
    open(" 12 ");
    // The calendar goes through the request layer's zero-fill retry with the raw ID and finds
    // the day; the day requests carry the ID trimmed, which ORCA does not know.
    ASSERT_GE(orca.requests.size(), 2);
    // Two blanks stand before 12 because the calendar request carries the ID with its own leading
    // blank.
    EXPECT_EQ(orca.requests.at(0), "api01rv2/medicalgetv2?class=03 2024-06  12 ");
    // The answer to this request names no department, so no treatment request can follow for the
    // day.
    EXPECT_EQ(orca.requests.at(1), "api01rv2/medicalgetv2?class=01 2024-06-03 12");
    EXPECT_TRUE(self.MemoSelf.isEmpty());

    // Clears the log so that the positions checked below count from the second opening.
    orca.requests.clear();
    // Trimming removes the trailing blank and leaves the stored ID, so all three requests of the
    // chain succeed.
    open("00012 ");
    EXPECT_EQ(orca.requests.at(1), "api01rv2/medicalgetv2?class=01 2024-06-03 00012");
    EXPECT_EQ(orca.requests.at(2), "api01rv2/medicalgetv2?class=02 2024-06-03 00012 01");
    EXPECT_EQ(self.MemoSelf.first(), "2024.06.03");
}

TEST_F(SelfHistoryShow, NoAnswers_SkipSilently_BlankPatientChangesNothing)
{
    const auto noAnswer = [] { return Result<QByteArray>(Error{ErrorKind::Transport, 12029, "no connection"}); };
    orca.addDay("2024-06-03", oneDrug("A錠"));
    SelfHistoryRequests none;
    none.calendar = [noAnswer](const QString&, const QString&) { return noAnswer(); };
    none.departments = [noAnswer](const QString&, const QString&) { return noAnswer(); };
    none.treatment = [noAnswer](const QString&, const QString&, const QString&) { return noAnswer(); };
    self.ResetForPatient();
    self.ShowSelfHistory("00012", today, none);
    EXPECT_TRUE(self.MemoSelf.isEmpty());
    EXPECT_EQ(self.FSelfMonth, "2024-06");

    // Calendar answered, day requests not: the days are skipped.
    SelfHistoryRequests calendarOnly = orca.api();
    // The calendar still marks June 3, so this reaches the failure of a day request, which the run
    // before could not.
    calendarOnly.departments = none.departments;
    calendarOnly.treatment = none.treatment;
    self.ShowSelfHistory("00012", today, calendarOnly);
    EXPECT_TRUE(self.MemoSelf.isEmpty());

    // Fills the memo first. With an empty memo, the check that a blank ID leaves the display alone
    // would prove nothing.
    self.ShowSelfHistory("00012", today, orca.api());
    const QStringList shown = self.MemoSelf;
    const SelfHeader header = self.header;
    orca.requests.clear();
    self.ShowSelfHistory("  ", today, orca.api());
    EXPECT_EQ(self.MemoSelf, shown);
    EXPECT_EQ(self.header, header);
    EXPECT_TRUE(orca.requests.isEmpty());
}

TEST_F(SelfHistoryShow, OpeningAnotherPatient_StartsAtCurrentMonthOutOfAllMode)
{
    orca.addDay("2024-06-03", oneDrug("A錠"));
    self.ResetForWindow(today);
    EXPECT_EQ(self.header.LabelSelfMonth, "2024年06月");
    // Sets a month and mode such as another patient could have left behind. June has data, so the
    // current month is shown without any look-back.
    self.FSelfMonth = "2023-01";
    self.FSelfAllMode = true;
    open();
    EXPECT_FALSE(self.FSelfAllMode);
    EXPECT_EQ(self.FSelfMonth, "2024-06");
    EXPECT_EQ(self.header, (SelfHeader{"2024年06月", true, "全て"}));
}
