// SPDX-License-Identifier: MIT
// The patient list: reading the reception answer, the patient cache, the marks and their cache.
#include "druginfo/ReceptionList.h"
#include "druginfo/TainHistory.h"

#include "FakeOrcaClient.h"

#include "core/Log.h"

#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

using Reception = OrcaAnswers::Reception;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// LoadReceptionList where the patient cache can be read and written.
ReceptionList::LoadResult loaded(ReceptionList& list)
{
    const Result<ReceptionList::LoadResult> result = list.LoadReceptionList();
    // The streamed message is evaluated only when the check fails, so error() is not asked of a
    // result that holds a value. The test goes on after a failure, which is why a fallback value
    // follows.
    EXPECT_TRUE(result) << result.error().message.toStdString();
    return result.valueOr(ReceptionList::LoadResult::RequestFailed);
}

// ParseReceptionList where the patient cache can be read and written.
bool parsed(ReceptionList& list, const QString& responseFile)
{
    const Result<bool> result = list.ParseReceptionList(responseFile);
    EXPECT_TRUE(result) << result.error().message.toStdString();
    return result.valueOr(false);
}

// The patient rows as "number|ID|name|mark".
QStringList patientRows(const ReceptionList& list)
{
    QStringList rows;
    // Row 0 holds the column titles. An emptied grid still has one blank row below them, which
    // comes out as "|||".
    for (int r = 1; r < list.grid().rowCount(); ++r)
        rows << list.grid().row(r).join(QLatin1Char('|'));
    return rows;
}

// Each test gets its own folder, scripted ORCA, recording window and a clock standing at
// 2024-05-07 10:00. Members are built in the order they are declared and destroyed in reverse, so
// the list, which uses the others, has to stay last.
class ReceptionListTest : public ::testing::Test {
protected:
    TempHome home;
    FakeOrcaClient orca;
    RecordingUi ui;
    FixedClock clock{QDateTime(QDate(2024, 5, 7), QTime(10, 0))};
    // Declared before the list because the list's repaint callback counts into it.
    int repaints = 0;
    ReceptionList list{orca, ui, clock, ReceptionListView{[this] { ++repaints; }, {}, {}, {}, {}}};

    // Every patient answers: no drug months, no institutions, no checkups.
    void answerNothingFor(const QStringList& ids)
    {
        // An answer without data is still an answer: it gives the patient an empty mark that is
        // cached. A patient with no entry in the answers has a failing request instead, and
        // nothing is cached.
        for (const QString& id : ids) {
            orca.answers.insert(QStringLiteral("onlinedruggetv2 ") + id, OrcaAnswers::drugMonths({}));
            orca.answers.insert(QStringLiteral("onlinemedgetv2 ") + id, OrcaAnswers::medInstitutions({}));
            orca.answers.insert(QStringLiteral("onlinespecgetv2 ") + id, OrcaAnswers::checkups({}));
        }
    }
};

} // namespace

// Cases that differ only by the answer and the list mode.
TEST_F(ReceptionListTest, ParseReceptionList_Cases)
{
    struct Case {
        const char* what;
        int listMode;
        QList<Reception> receptions;
        QStringList rows;
        QByteArray cache; // PatientCache.csv afterwards, without the byte-order mark
    };
    const QList<Case> cases = {
        {"two receptions of one patient: the first decides",
         0,
         {{"00012", "山田　太郎", "", ""}, {"00013", "佐藤", "", ""}, {"00012", "山田　別名", "11:00:00", ""}},
         {"1|00012|山田　太郎|", "2|00013|佐藤|"},
         "00012,山田　太郎\r\n00013,佐藤\r\n"},
        {"open only: the filter runs before the duplicate check",
         1,
         {{"00012", "山田　一", "10:30:00", ""}, {"00012", "山田　二", "", ""}},
         {"1|00012|山田　二|"},
         "00012,山田　一\r\n"},
        {"open only: billed receptions are left out, and still cached",
         1,
         {{"00001", "A", "", ""}, {"00002", "B", "09:10:00", ""}, {"00003", "C", "", ""}},
         {"1|00001|A|", "2|00003|C|"},
         "00001,A\r\n00002,B\r\n00003,C\r\n"},
        {"the first WholeName of a record wins",
         0,
         {{"00005", "最初", "", "後の名前"}},
         {"1|00005|最初|"},
         "00005,最初\r\n"},
        {"a record without Patient_ID adds no row and no cache line",
         0,
         {{"", "名前だけ", "", ""}, {"00007", "G", "", ""}},
         {"1|00007|G|"},
         "00007,G\r\n"},
        {"a patient without a name is listed but not cached", 0, {{"00008", "", "", ""}}, {"1|00008||"}, ""},
        {"XML references in values are decoded", 0, {{"00009", "A&amp;B", "", ""}}, {"1|00009|A&B|"}, "00009,A&B\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cache keeps the first name it ever saw for an ID, so a file left by the case before
        // would decide the names of this one.
        QFile::remove(home.file("PatientCache.csv"));
        list.setListMode(c.listMode);
        orca.receptionAnswer = OrcaAnswers::receptions(c.receptions);
        // The parser takes the path of a response file, so the request is sent here only to have
        // the scripted answer written to one.
        const QString file = orca.SendOrcaRequest(QStringLiteral("api01rv2/acceptlstv2?class=03"), {})->file;
        ASSERT_TRUE(parsed(list, file));
        EXPECT_EQ(patientRows(list), c.rows);
        // A case without cache lines expects no bytes at all, not even the byte-order mark.
        EXPECT_EQ(home.readFile("PatientCache.csv"), c.cache.isEmpty() ? QByteArray() : kBom + c.cache);
    }
}

// Published samples are indented and files may carry CR LF; the reading is the same.
TEST_F(ReceptionListTest, IndentedAnswerWithCrLf_ReadsTheSame)
{
    QString answer = OrcaAnswers::receptions({{"00001", "A", "", ""}, {"00002", "B", "", ""}});
    // Every line break becomes CR LF plus two blanks, so the indentation stands between the
    // elements and not inside their values.
    answer.replace(QLatin1String("\n"), QLatin1String("\r\n  "));
    orca.receptionAnswer = answer;
    const QString file = orca.SendOrcaRequest(QStringLiteral("api01rv2/acceptlstv2?class=03"), {})->file;
    ASSERT_TRUE(parsed(list, file));
    EXPECT_EQ(patientRows(list), QStringList({"1|00001|A|", "2|00002|B|"}));
}

TEST_F(ReceptionListTest, DayWithoutReceptions_ResetsToOneEmptyRow_NoMarkRequests)
{
    // A first load fills the list, so that the empty day has a row to remove.
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}});
    answerNothingFor({"00001"});
    ASSERT_EQ(loaded(list), ReceptionList::LoadResult::Loaded);
    orca.calls.clear();

    orca.receptionAnswer = OrcaAnswers::noReceptions();
    // A day without receptions counts as a successful load and replaces the list, unlike a failed
    // request, which keeps it.
    EXPECT_EQ(loaded(list), ReceptionList::LoadResult::Loaded);
    EXPECT_EQ(patientRows(list), QStringList({"|||"}));
    EXPECT_EQ(list.grid().row(0), QStringList({"", "カルテ番号", "患者氏名", "マイナ"}));
    EXPECT_EQ(orca.calls, QStringList({"api01rv2/acceptlstv2?class=03"}));
}

TEST_F(ReceptionListTest, LoadReceptionList_SendsTheDayAndShowsMarks)
{
    // This day differs from the clock's, so the request body below shows that the chosen date is
    // sent and not today's.
    list.setCurrentDate(QDate(2024, 4, 30));
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}, {"00002", "B", "", ""}});
    orca.answers.insert("onlinedruggetv2 00001", OrcaAnswers::drugMonths({"2024-03"}));
    orca.answers.insert("onlinespecgetv2 00001", OrcaAnswers::checkups({"2023-10-01"}));
    // Without drug months the medical information is asked too, between the drug and the checkup
    // request. That makes three requests for this patient and two for 00001.
    answerNothingFor({"00002"});
    EXPECT_EQ(loaded(list), ReceptionList::LoadResult::Loaded);
    EXPECT_EQ(patientRows(list), QStringList({"1|00001|A|◎T", "2|00002|B|"}));
    EXPECT_EQ(orca.bodies.first(),
              "<data>  <acceptlstreq type=\"record\">    <Acceptance_Date type=\"string\">2024-04-30"
              "</Acceptance_Date>  </acceptlstreq></data>");
    // Drug months found: no medical-information request for 00001.
    EXPECT_EQ(orca.calls,
              QStringList({"api01rv2/acceptlstv2?class=03", "onlinedruggetv2 00001", "onlinespecgetv2 00001",
                           "onlinedruggetv2 00002", "onlinemedgetv2 00002", "onlinespecgetv2 00002"}));
    // Bodies stand in the same order as calls, so index 1 belongs to the first drug request. Month
    // and in/out are sent as empty elements, not left out.
    EXPECT_EQ(orca.bodies.at(1),
              "<data>  <onlinedruggetreq type=\"record\">    <Request_Number type=\"string\">01</Request_Number>"
              "    <Patient_ID type=\"string\">00001</Patient_ID>    <MeTrMonth type=\"string\"></MeTrMonth>"
              "    <InOut type=\"string\"></InOut>  </onlinedruggetreq></data>");
    // The rows were drawn after each patient's mark.
    EXPECT_GE(repaints, 3);
    // Every start of the busy state was matched by an end.
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_GE(ui.busyCalls, 2);
}

// The patients are the list's records; the grid shows exactly them, marks included, and
// the selection names a record by its row.
TEST_F(ReceptionListTest, PatientsAreRecords_TheGridShowsThem)
{
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}, {"00002", "B", "", ""}});
    orca.answers.insert("onlinedruggetv2 00002", OrcaAnswers::drugMonths({"2024-01"}));
    answerNothingFor({"00001"});
    loaded(list);
    QStringList records;
    // Record and grid row are joined in the same form, so one comparison covers number, ID, name
    // and mark.
    for (const ReceptionList::Patient& p : list.patients())
        records << QStringLiteral("%1|%2|%3|%4").arg(p.row).arg(p.id, p.name, p.mark);
    EXPECT_EQ(records, QStringList({"1|00001|A|", "2|00002|B|◎"}));
    EXPECT_EQ(patientRows(list), records);

    // Rows are counted as in the grid, from 1. No selection (-1), the title row (0) and a row past
    // the end (3 with two patients) give a null pointer, so callers must test it.
    list.selectRow(2);
    ASSERT_NE(list.selectedPatient(), nullptr);
    EXPECT_EQ(list.selectedPatient()->name, "B");
    for (int row : {-1, 0, 3}) {
        list.selectRow(row);
        EXPECT_EQ(list.selectedPatient(), nullptr) << row;
    }
}

TEST_F(ReceptionListTest, NoUrl_WarnsAndChangesNothing)
{
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}});
    answerNothingFor({"00001"});
    ASSERT_EQ(loaded(list), ReceptionList::LoadResult::Loaded);
    orca.calls.clear();
    // An address of blanks only counts as none. The check comes before any request, and the list
    // on screen stays.
    orca.setUrl(QStringLiteral(" \t"));
    EXPECT_EQ(loaded(list), ReceptionList::LoadResult::NoUrl);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Warning);
    EXPECT_EQ(ui.messages[0].text, "WebORCAの設定がされていません。設定してください。");
    EXPECT_TRUE(orca.calls.isEmpty());
    EXPECT_EQ(patientRows(list), QStringList({"1|00001|A|"}));
}

TEST_F(ReceptionListTest, FailedRequest_KeepsTheList)
{
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}});
    answerNothingFor({"00001"});
    ASSERT_EQ(loaded(list), ReceptionList::LoadResult::Loaded);
    // With no scripted answer the request itself fails, which is different from an answer that
    // lists nobody.
    orca.receptionAnswer.reset();
    EXPECT_EQ(loaded(list), ReceptionList::LoadResult::RequestFailed);
    EXPECT_EQ(patientRows(list), QStringList({"1|00001|A|"}));
    // The response file vanished before it was read.
    EXPECT_FALSE(parsed(list, home.file("Res_gone.txt")));
    // A missing response file is reported as false inside a successful Result, and the rows are
    // left alone.
    EXPECT_EQ(patientRows(list), QStringList({"1|00001|A|"}));
    // Neither failure opens a message box from here; the caller learns of it from the returned
    // value.
    EXPECT_TRUE(ui.messages.isEmpty());
}

// The institution rules of the medical information: the clinic itself and pharmacies do not
// count.
TEST_F(ReceptionListTest, MedicalInformation_InstitutionCodeRules)
{
    struct Case {
        const char* what;
        QString selfCode;
        QStringList codes;
        QString mark;
    };
    // The test is whether the reported code ends with the own code, not the reverse, so "4567" is
    // another clinic although 1234567 ends with it. An empty own code excludes nothing, even
    // though every text ends with an empty one. "13" has no third digit and so cannot be a
    // pharmacy.
    const QList<Case> cases = {
        {"own clinic: a 10-digit code ending with the 7-digit own code", "1234567", {"1311234567"}, ""},
        {"a pharmacy: third digit 4", "1234567", {"1349876543"}, ""},
        {"another clinic: third digit 1", "1234567", {"1319876543"}, "◎"},
        {"own clinic and pharmacy, then another clinic", "1234567", {"1311234567", "1349876543", "2712222222"}, "◎"},
        {"no own code: the clinic's own report counts", "", {"1311234567"}, "◎"},
        {"a code shorter than the own code is not the clinic", "1234567", {"4567"}, "◎"},
        {"a code of two characters counts", "1234567", {"13"}, "◎"},
        {"no institutions", "1234567", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock does not move between cases, so the mark remembered by the case before would
        // still be fresh and ORCA would not be asked.
        list.marks().clear();
        list.setSelfInstCd(c.selfCode);
        orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}});
        answerNothingFor({"00001"});
        // This has to follow answerNothingFor, because the later insert replaces the empty medical
        // answer.
        orca.answers.insert("onlinemedgetv2 00001", OrcaAnswers::medInstitutions(c.codes));
        loaded(list);
        // Cells are addressed by column, then row: column 3 is the mark and row 1 the first
        // patient.
        EXPECT_EQ(list.grid().cell(3, 1), c.mark);
        EXPECT_EQ(list.marks().cache().value("00001").Mark, c.mark);
    }
}

TEST_F(ReceptionListTest, MarkCache_FreshUnder30WholeMinutes_EitherDirection)
{
    struct Case {
        qint64 ageSeconds; // now minus CheckedAt
        bool reused;
    };
    // The age is cut to whole minutes and its sign ignored: 29 min 59 s counts as 29 and is
    // reused, 30 min is not. A check time ahead of the clock follows the same limit.
    const QList<Case> cases = {{29 * 60 + 59, true}, {30 * 60, false}, {-(29 * 60 + 59), true}, {-30 * 60, false}};
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}});
    answerNothingFor({"00001"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageSeconds);
        // ORCA's answers would give an empty mark, so a "T" in the grid can only come from the
        // cache.
        list.marks().remember("00001", QStringLiteral("T"), clock.current.addSecs(-c.ageSeconds));
        orca.calls.clear();
        loaded(list);
        // One call is the reception list alone; four add the drug, medical and checkup requests
        // for the single patient.
        EXPECT_EQ(orca.calls.size(), c.reused ? 1 : 4);
        EXPECT_EQ(list.grid().cell(3, 1), c.reused ? "T" : "");
        // Reusing a mark keeps its old check time, so repeated loads do not prolong its life.
        // Asking again stamps the current time.
        EXPECT_EQ(list.marks().cache().value("00001").CheckedAt,
                  c.reused ? clock.current.addSecs(-c.ageSeconds) : clock.current);
    }
}

TEST_F(ReceptionListTest, FailedRequests_NoCacheEntry_AskedAgainNextLoad)
{
    orca.receptionAnswer =
        OrcaAnswers::receptions({{"00001", "A", "", ""}, {"00002", "B", "", ""}, {"00003", "C", "", ""}});
    // 00001: the drug-information request fails; 00002: the checkup request fails after
    // drug months were found; 00003: everything answers.
    orca.answers.insert("onlinemedgetv2 00001", OrcaAnswers::medInstitutions({"1311111111"}));
    // This checkup would give a "T", but a failed drug request ends the questions for the patient,
    // so the mark stays empty.
    orca.answers.insert("onlinespecgetv2 00001", OrcaAnswers::checkups({"2024-01-01"}));
    orca.answers.insert("onlinedruggetv2 00002", OrcaAnswers::drugMonths({"2024-01"}));
    answerNothingFor({"00003"});
    loaded(list);
    // Patient 00002 shows the "◎" already found although the checkup request failed. The partial
    // mark is displayed but not cached, so the next load tries again.
    EXPECT_EQ(patientRows(list), QStringList({"1|00001|A|", "2|00002|B|◎", "3|00003|C|"}));
    EXPECT_EQ(orca.callsTo("onlinemedgetv2 00001"), 0);
    EXPECT_FALSE(list.marks().cache().contains("00001"));
    EXPECT_FALSE(list.marks().cache().contains("00002"));
    EXPECT_TRUE(list.marks().cache().contains("00003"));

    orca.calls.clear();
    // One minute keeps the entry of 00003 well within its thirty, so only the two patients without
    // an entry are asked again.
    clock.current = clock.current.addSecs(60);
    loaded(list);
    EXPECT_EQ(orca.calls,
              QStringList({"api01rv2/acceptlstv2?class=03", "onlinedruggetv2 00001", "onlinedruggetv2 00002",
                           "onlinespecgetv2 00002"}));
}

TEST_F(ReceptionListTest, UpdateOpenedPatientMark_FromTheOpenedData)
{
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}, {"00002", "B", "", ""}});
    orca.answers.insert("onlinedruggetv2 00002", OrcaAnswers::drugMonths({"2024-01"}));
    orca.answers.insert("onlinespecgetv2 00002", OrcaAnswers::checkups({}));
    answerNothingFor({"00001"});
    loaded(list);
    ASSERT_EQ(list.grid().cell(3, 2), "◎");

    TainHistory opened;
    list.selectRow(2);
    // With this flag false the empty lists of the opened data mean "not known", and taking them as
    // "nothing there" would wipe a correct mark.
    opened.FDrugLoadOK = false;
    list.UpdateOpenedPatientMark("00002", opened);
    EXPECT_EQ(list.grid().cell(3, 2), "◎"); // an unfinished opening changes nothing

    opened.FDrugLoadOK = true;
    // The mark is built anew from the opened data and not merged with the old one: checkup dates
    // alone give "T".
    opened.FTkkDates = QStringList({"2024-02-01"});
    list.UpdateOpenedPatientMark("00002", opened);
    EXPECT_EQ(list.grid().cell(3, 2), "T"); // also a mark that lost its "◎"
    EXPECT_EQ(list.marks().cache().value("00002").Mark, "T");

    // Months from the medical information give the same "◎" as drug months.
    opened.FMedInstMonths = QStringList({"医院=2024-04"});
    opened.FTkkDates.clear();
    list.UpdateOpenedPatientMark("00002", opened);
    EXPECT_EQ(list.grid().cell(3, 2), "◎");

    // With no source left the mark becomes empty in the grid and in the cache, where an empty mark
    // is a valid result.
    opened.FDrug01HasMonth = false;
    opened.FMedInstMonths.clear();
    list.UpdateOpenedPatientMark("00002", opened);
    EXPECT_EQ(list.grid().cell(3, 2), "");
    EXPECT_EQ(list.marks().cache().value("00002").Mark, "");
}

TEST_F(ReceptionListTest, BtnKaikeiMiClick_TogglesModeAndKeepsSelection)
{
    QStringList cleared;
    QStringList captions;
    // The callbacks write to the two local lists by reference, so those are declared before the
    // window and outlive it.
    ReceptionList window(orca, ui, clock,
                         ReceptionListView{{},
                                           {},
                                           [&](const QString& l, const QString& b) { captions << l + "/" + b; },
                                           [&] { cleared << "cleared"; },
                                           {}});
    // The captions are set once during construction, before any click. Each pair is the present
    // state, then the state the button switches to.
    EXPECT_EQ(captions, QStringList({"全て/受付中"}));
    orca.receptionAnswer = OrcaAnswers::receptions(
        {{"00003", "C", "09:30:00", ""}, {"00012", "L", "", ""}, {"00020", "T", "10:00:00", ""}});
    answerNothingFor({"00003", "00012", "00020"});
    // A search result on screen, then the reception list loaded under it.
    window.ShowSearchResult({{"00012", "L"}});
    loaded(window);
    // The row is chosen by number, but the toggle must follow the patient: 00012 moves from row 2
    // to row 1 once the two billed patients are filtered out.
    window.selectRow(2); // 00012

    ASSERT_TRUE(window.BtnKaikeiMiClick());
    EXPECT_EQ(window.listMode(), 1);
    EXPECT_EQ(captions.last(), "受付中/全て");
    EXPECT_EQ(window.listStateText(), "受付中");
    // Toggling the mode also ends the search display, and clears it exactly once.
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_FALSE(window.searchActive());
    EXPECT_EQ(patientRows(window), QStringList({"1|00012|L|"}));
    EXPECT_EQ(window.selectedRow(), 1);

    window.selectRow(1);
    ASSERT_TRUE(window.BtnKaikeiMiClick());
    EXPECT_EQ(captions.last(), "全て/受付中");
    // Back in the full list 00012 is row 2 again, found by its ID.
    EXPECT_EQ(window.selectedRow(), 2);

    // A patient no longer listed: the selection stays as the reload left it, which is none
    // (row 1 now holds another patient, who was never chosen).
    window.selectRow(1); // 00003, billed
    // The mode goes to open only, and 00003 is billed, so the selected patient drops out of the
    // list.
    ASSERT_TRUE(window.BtnKaikeiMiClick());
    EXPECT_EQ(window.selectedRow(), -1);
    EXPECT_EQ(window.selectedPatientId(), "");
}

// A reload that reads an answer leaves no row selected; one that reads nothing keeps the list
// and its selection. Each change of the selection is drawn.
TEST_F(ReceptionListTest, Reload_SelectionAfterwards)
{
    struct Case {
        const char* name;
        // No value stands for a request that fails.
        std::optional<QString> answer;
        int rowAfter;
    };
    const QList<Reception> three = {{"00001", "A", "", ""}, {"00002", "B", "", ""}, {"00003", "C", "", ""}};
    const Case cases[] = {
        {"same list", OrcaAnswers::receptions(three), -1},
        {"shorter list", OrcaAnswers::receptions({{"00009", "Z", "", ""}}), -1},
        {"day without receptions", OrcaAnswers::noReceptions(), -1},
        {"request fails", std::nullopt, 3},
    };
    answerNothingFor({"00001", "00002", "00003", "00009"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from three rows with the last one selected, because the case before may
        // have left a shorter list.
        orca.receptionAnswer = OrcaAnswers::receptions(three);
        loaded(list);
        list.selectRow(3);
        orca.receptionAnswer = c.answer;
        loaded(list);
        EXPECT_EQ(list.selectedRow(), c.rowAfter);
    }
    // The last case kept row 3 selected, so there is a selection for the reset to remove.
    list.InitPatientGrid();
    EXPECT_EQ(list.selectedRow(), -1);

    orca.receptionAnswer = OrcaAnswers::receptions(three);
    loaded(list);
    // Counting starts after the load, whose own repaints would otherwise satisfy the check below.
    repaints = 0;
    EXPECT_TRUE(list.selectPatient("00002"));
    EXPECT_EQ(list.selectedRow(), 2);
    EXPECT_GT(repaints, 0) << "the new selection is drawn";
    // An unknown ID returns false and leaves the earlier selection in place.
    EXPECT_FALSE(list.selectPatient("00404"));
    EXPECT_EQ(list.selectedRow(), 2);
}

#ifdef __linux__
// A list of many patients reads PatientCache.csv once and replaces it once (a rename over the
// old file, never a rewrite in place), whatever the number of receptions.
TEST_F(ReceptionListTest, LoadingAList_ReadsAndReplacesTheCacheOnce)
{
    QByteArray cache = kBom;
    // The single argument fills both places, so the lines run from "00001,既存00001" to
    // "00500,既存00500".
    for (int i = 1; i <= 500; ++i)
        cache += QStringLiteral("%1,既存%1\r\n").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
    home.writeFile("PatientCache.csv", cache);
    QList<Reception> receptions;
    // IDs 495 to 500 are already cached under other names and 501 to 520 are new: six lines to
    // keep and twenty to add.
    for (int i = 495; i <= 520; ++i)
        receptions.append(
            {QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("新%1").arg(i), "", ""});
    orca.receptionAnswer = OrcaAnswers::receptions(receptions);
    const QString answer = orca.SendOrcaRequest(QStringLiteral("api01rv2/acceptlstv2?class=03"), {})->file;
    // The old file stays reachable under a second name: a replacement leaves it unchanged.
    ASSERT_EQ(::link(QFile::encodeName(home.file("PatientCache.csv")).constData(),
                     QFile::encodeName(home.file("old.csv")).constData()),
              0);

    // Non-blocking, so that the read loop below ends when the queue is empty instead of waiting
    // for another event.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The folder is watched and not the file: a rename puts a new file under the name, while a
    // watch on the file would stay with the old one.
    ASSERT_GE(inotify_add_watch(fd, QFile::encodeName(home.path()).constData(), IN_OPEN | IN_MOVED_TO | IN_MODIFY), 0);
    ASSERT_TRUE(parsed(list, answer));

    int opens = 0, replacements = 0, modifications = 0;
    // The events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        // One read can return several events of different lengths.
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // An event on the folder itself carries no name. Other names, such as the response
            // file's, are passed over.
            if (e->len > 0 && QByteArray(e->name) == "PatientCache.csv") {
                opens += (e->mask & IN_OPEN) ? 1 : 0;
                replacements += (e->mask & IN_MOVED_TO) ? 1 : 0;
                modifications += (e->mask & IN_MODIFY) ? 1 : 0;
            }
            // The length counts the padding after the name as well, so this lands exactly on the
            // next event.
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    // The single open is the read of the old content; a second one would mean that the file is
    // read again or written in place.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(replacements, 1);
    EXPECT_EQ(modifications, 0);

    QByteArray expected = cache;
    // New patients are appended in the order of the receptions, after the old lines, which keep
    // their names and places.
    for (int i = 501; i <= 520; ++i)
        expected += QStringLiteral("%1,新%2\r\n").arg(i, 5, 10, QLatin1Char('0')).arg(i).toUtf8();
    EXPECT_EQ(home.readFile("PatientCache.csv"), expected);
    EXPECT_EQ(home.readFile("old.csv"), cache);
}
#endif

// A cache that cannot be written stops the load before the marks: the error reaches the
// window, which shows the error.
TEST_F(ReceptionListTest, CacheNotWritable_FailsBeforeTheMarks)
{
    // A folder in the cache's place can be neither read as the cache nor replaced.
    ASSERT_TRUE(QDir(home.path()).mkdir("PatientCache.csv"));
    orca.receptionAnswer = OrcaAnswers::receptions({{"00001", "A", "", ""}});
    answerNothingFor({"00001"});
    // Called directly and not through loaded(), which would count the expected error as a test
    // failure.
    const Result<ReceptionList::LoadResult> result = list.LoadReceptionList();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::File);
    // Only the reception request went out, although every mark request had an answer ready.
    EXPECT_EQ(orca.calls, QStringList({"api01rv2/acceptlstv2?class=03"}));
    // The busy state is ended on the error path too.
    EXPECT_EQ(ui.busyDepth, 0);
}

TEST(ReceptionListSizes, ScaleForDpiAndRowHeight)
{
    struct Case {
        int n, dpi, scaled;
    };
    // The size is n * dpi / 96, rounded to the nearest with halves away from zero: 6 at 120 is 7.5
    // and gives 8, -1 at 144 is -1.5 and gives -2, 5 at 100 is 5.2 and gives 5.
    for (const Case& c : QList<Case>{
             {32, 96, 32}, {32, 144, 48}, {6, 120, 8}, {1, 144, 2}, {-1, 144, -2}, {140, 120, 175}, {5, 100, 5}}) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(c.n).arg(c.dpi).toStdString());
        EXPECT_EQ(ReceptionList::ScaleForDpi(c.n, c.dpi), c.scaled);
    }
    TempHome home;
    FakeOrcaClient orca;
    RecordingUi ui;
    ReceptionList list(orca, ui, Clock::system(), ReceptionListView{{}, {}, {}, {}, [](const QString&) { return 30; }});
    // The height is the measured text plus 6, but at least 20: 16 gives 22, while 10 would give 16
    // and is raised to 20.
    EXPECT_EQ(list.GridRowHeight([](const QString&) { return 16; }), 22);
    EXPECT_EQ(list.GridRowHeight([](const QString&) { return 10; }), 20);
    list.setPixelsPerInch(192);
    // At 192 dpi the margin and the minimum double to 12 and 40, but the measured height is taken
    // as it is: 30 gives 42, and 20 would give 32 and is raised to 40.
    EXPECT_EQ(list.GridRowHeight([](const QString&) { return 30; }), 42);
    EXPECT_EQ(list.GridRowHeight([](const QString&) { return 20; }), 40);
    list.InitPatientGrid();
    EXPECT_EQ(list.grid().colWidths, QList<int>({64, 192, 280, 112}));
    // The grid measures its text with the view's last callback, which returns 30, so the row is 30
    // + 12.
    EXPECT_EQ(list.grid().defaultRowHeight, 42);
}
