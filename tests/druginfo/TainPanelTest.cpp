// SPDX-License-Identifier: MIT
// The institution grid and the other-institution memo: rows, month columns, marks, sizes,
// and the handlers that switch between overview and detail.
#include "druginfo/TainPanel.h"

#include <gtest/gtest.h>

namespace {

TPrescription presc(const QString& name, const QString& code, const QString& date, const QString& drug = "A錠")
{
    TDrugItem d;
    d.SryName = drug;
    d.Suryo = "1";
    d.Tani = "錠";
    d.Kai = 7;
    return TPrescription{name, code, date, {d}};
}

// The grid as "cell|cell|..." per row.
QStringList rowsOf(const StringGrid& grid)
{
    QStringList rows;
    for (int r = 0; r < grid.rowCount(); ++r)
        rows << grid.row(r).join('|');
    return rows;
}

class TainPanelTest : public ::testing::Test {
protected:
    TainPanel panel;
    TainHistory history;
    TainPanelContext context;
    int pdfCalls = 0;

    void SetUp() override
    {
        context.selfInstCd = "1234567";
        context.today = QDate(2024, 6, 15);
        context.pixelsPerInch = 96;
        context.rowHeight = 21;
        context.gridLineWidth = 1;
        context.horizontalScrollBarHeight = 17;
        context.textWidth = [](const QString& text) { return int(text.size()) * 12; };
        context.checkupMonthFromPdf = [this] {
            ++pdfCalls;
            return Result<CheckupMonth>(CheckupMonth{});
        };
    }
    // The error text of the overview, empty when it was shown.
    QString overview()
    {
        const Result<void> shown = panel.ShowTainOverview(history, context);
        return shown ? QString() : shown.error().message;
    }
};

} // namespace

// The cases of the overview grid that differ only by the history.
TEST_F(TainPanelTest, OverviewGrid_Cases)
{
    struct Case {
        const char* what;
        QList<TPrescription> presc;
        QStringList instMonths;
        QStringList medInstMonths;
        QStringList tkkDates;
        QStringList rows;
    };
    const QList<Case> cases = {
        {"a prescription and a medical-information pair of the same institution",
         {presc("山田内科", "1310000001", "20240510")},
         {},
         {"山田内科=2024-04"},
         {},
         {"医療機関名|24/05|24/04", "山田内科|○|*"}},
        {"a summary pair and a prescription of the same month: the ○ wins",
         {presc("山田内科", "1310000001", "20240510")},
         {"山田内科|2024-05"},
         {},
         {},
         {"医療機関名|24/05", "山田内科|○"}},
        {"a name that is no institution makes no row and no column",
         {presc("山田内科", "1310000001", "20240510")},
         {"田中|2024-03"},
         {},
         {},
         {"医療機関名|24/05", "山田内科|○"}},
        {"...but its * is written where its row and column exist for other reasons",
         {presc("山田内科", "1310000001", "20240510"), presc("田中", "1310000003", "20240410")},
         {"田中|2024-05"},
         {},
         {},
         {"医療機関名|24/05|24/04", "山田内科|○|", "田中|*|○"}},
        {"prescriptions of the clinic itself only: no rows",
         {presc("あおば内科クリニック", "0111234567", "20240510")},
         {},
         {},
         {},
         {"医療機関名|"}},
        {"a pharmacy opens a row that never gets a ○",
         {presc("みどり薬局", "1340100011", "20240510")},
         {},
         {},
         {},
         {"医療機関名|24/05", "みどり薬局|"}},
        {"checkups add their months and the last row",
         {presc("山田内科", "1310000001", "20240510")},
         {},
         {},
         {"2023-11-20", "2024-11-18"},
         {"医療機関名|24/11|24/05|23/11", "山田内科||○|", "特定健診|T||T"}},
        {"pairs without a separator are skipped; names compare exactly for the marks",
         {presc("ABCクリニック", "1310000004", "20240510"), presc("abcクリニック", "1310000004", "20240410")},
         {"ABCクリニック", "abcクリニック|2024-03"},
         {},
         {},
         {"医療機関名|24/05|24/04|24/03", "ABCクリニック|○||"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history = {};
        history.FPrescList = c.presc;
        history.FInstMonthMap = c.instMonths;
        history.FMedInstMonths = c.medInstMonths;
        history.FTkkDates = c.tkkDates;
        ASSERT_EQ(overview(), "");
        EXPECT_EQ(rowsOf(panel.GridInstitution), c.rows);
        EXPECT_EQ(panel.GridInstitution.fixedCols, c.rows.size() > 1 && !c.rows.at(1).startsWith("特定健診") ? 1 : 0);
    }
}

TEST_F(TainPanelTest, Overview_MemoAndBar)
{
    history.FPrescList = {presc("山田内科", "1310000001", "20240510"),
                          presc("みどり薬局", "1340100011", "20240511", "薬局の薬"),
                          presc("あおば内科クリニック", "0111234567", "20240512", "自院の薬"),
                          presc("古川医院", "1310000005", "20231101", "古い薬")};
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(panel.MemoTain, "2024.05.10　山田内科\r\nA錠　1錠\r\n　　7日分\r\n");
    EXPECT_EQ(panel.LabelTainName, "他院");
    EXPECT_FALSE(panel.BtnBackVisible);
    EXPECT_TRUE(panel.BtnTainAllVisible);
    EXPECT_EQ(panel.BtnTainAllCaption, "全て");
    EXPECT_EQ(pdfCalls, 1) << "no checkup dates: the checkup PDF is asked";

    // "全て": everything, whatever its age; the grid does not depend on it.
    const QStringList grid = rowsOf(panel.GridInstitution);
    EXPECT_TRUE(panel.BtnTainAllClick("00001", history, context).ok());
    EXPECT_TRUE(panel.FTainAllMode);
    EXPECT_EQ(panel.BtnTainAllCaption, "半年間");
    EXPECT_TRUE(panel.MemoTain.endsWith("\r\n\r\n2023.11.01　古川医院\r\n古い薬　1錠\r\n　　7日分\r\n"));
    EXPECT_EQ(rowsOf(panel.GridInstitution), grid);
}

// Switching to everything, opening a detail view and pressing "戻る" keeps everything.
TEST_F(TainPanelTest, AllThenDetailThenBack_ReturnsToAll)
{
    history.FPrescList = {presc("山田内科", "1310000001", "20240510"), presc("古川医院", "1310000005", "20231101")};
    history.FTkkDates = {"2024-02-01"};
    ASSERT_EQ(overview(), "");
    ASSERT_TRUE(panel.BtnTainAllClick("00001", history, context).ok());

    panel.GridInstitutionDblClick(0, history, context); // the header row: nothing
    EXPECT_FALSE(panel.FTainDetailMode);
    panel.GridInstitutionDblClick(-1, history, context); // outside the cells: nothing
    EXPECT_FALSE(panel.FTainDetailMode);

    panel.LabelTainMonth = "2024-05";
    panel.GridInstitutionDblClick(2, history, context);
    EXPECT_TRUE(panel.FTainDetailMode);
    EXPECT_EQ(panel.FSelectedInst, "古川医院");
    EXPECT_EQ(panel.LabelTainName, "古川医院");
    EXPECT_EQ(panel.LabelTainMonth, "");
    EXPECT_TRUE(panel.BtnBackVisible);
    EXPECT_FALSE(panel.BtnTainAllVisible);
    EXPECT_EQ(panel.MemoTain, "2023.11.01\r\nA錠　1錠\r\n　　7日分\r\n");

    // The checkup row: a detail view titled "特定健診" with an empty memo.
    panel.GridInstitutionDblClick(3, history, context);
    EXPECT_EQ(panel.LabelTainName, "特定健診");
    EXPECT_EQ(panel.MemoTain, "");

    ASSERT_TRUE(panel.BtnBackClick(history, context).ok());
    EXPECT_FALSE(panel.FTainDetailMode);
    EXPECT_TRUE(panel.FTainAllMode);
    EXPECT_TRUE(panel.BtnTainAllVisible);
    EXPECT_EQ(panel.BtnTainAllCaption, "半年間");
    EXPECT_TRUE(panel.MemoTain.contains("古川医院"));
    EXPECT_TRUE(panel.GridInstitutionSelectCell(1, 1));

    // Without an opened patient the button only switches.
    history.FPrescList.clear();
    const QString memo = panel.MemoTain;
    EXPECT_TRUE(panel.BtnTainAllClick(" ", history, context).ok());
    EXPECT_FALSE(panel.FTainAllMode);
    EXPECT_EQ(panel.MemoTain, memo);
}

TEST_F(TainPanelTest, CheckupPdf_RowBelowTheInstitutions_OnlyWithoutCheckupDates)
{
    history.FPrescList = {presc("山田内科", "1310000001", "20240510")};
    context.checkupMonthFromPdf = [this] {
        ++pdfCalls;
        return Result<CheckupMonth>(CheckupMonth{true, "2023-10"});
    };
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(rowsOf(panel.GridInstitution), QStringList({"医療機関名|24/05|23/10", "山田内科|○|", "特定健診||T"}));

    history.FTkkDates = {"2024-01-10"};
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(pdfCalls, 1);
    EXPECT_EQ(rowsOf(panel.GridInstitution), QStringList({"医療機関名|24/05|24/01", "山田内科|○|", "特定健診||T"}));

    // A checkup PDF that cannot be read stops the overview with its error.
    history.FTkkDates.clear();
    context.checkupMonthFromPdf = [] { return Result<CheckupMonth>(Error{ErrorKind::File, 0, "読めません"}); };
    EXPECT_EQ(overview(), "読めません");
}

TEST_F(TainPanelTest, ElevenInstitutions_GridSizedForTen_BothScrollBars)
{
    for (int i = 0; i < 11; ++i)
        history.FPrescList << presc(QStringLiteral("第%1クリニック").arg(i + 1),
                                    QStringLiteral("13100000%1").arg(i + 10), "20240510");
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(panel.GridInstitution.rowCount(), 12);
    EXPECT_EQ(panel.gridFit.visibleRows, 10);
    EXPECT_EQ(panel.gridFit.panelHeight, 1 + 10 * (21 + 1) + 17 + 8 + 30);
    EXPECT_TRUE(panel.gridFit.verticalScrollBar);
    EXPECT_TRUE(panel.gridFit.horizontalScrollBar);
    EXPECT_EQ(panel.GridInstitution.defaultRowHeight, 21);

    history.FPrescList.resize(1);
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(panel.gridFit.visibleRows, 2);
    EXPECT_FALSE(panel.gridFit.verticalScrollBar);
    EXPECT_EQ(FitInstitutionGridHeight(10, context).verticalScrollBar, false);
    EXPECT_EQ(FitInstitutionGridHeight(11, context).verticalScrollBar, true);
}

TEST_F(TainPanelTest, NameColumnWidth_FromS120ToS360_ScaledWithTheScreen)
{
    history.FPrescList = {presc("山田内科", "1310000001", "20240510")};
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(panel.GridInstitution.colWidths, QList<int>({120, 56}));

    history.FPrescList << presc(QString(40, QChar(u'長')) + "病院", "1310000002", "20240510");
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(panel.GridInstitution.colWidths.at(0), 360);

    history.FPrescList = {presc(QString(12, QChar(u'中')) + "病院", "1310000002", "20240510")};
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(panel.GridInstitution.colWidths.at(0), 14 * 12 + 16);

    context.pixelsPerInch = 144;
    history.FPrescList = {presc("山田内科", "1310000001", "20240510")};
    ASSERT_EQ(overview(), "");
    EXPECT_EQ(panel.GridInstitution.colWidths, QList<int>({180, 84}));
}

// A second patient whose summary request fails after a first that loaded: the panes are
// back to their empty start.
TEST_F(TainPanelTest, ResetForPatient_LeavesNothingOfThePreviousPatient)
{
    history.FPrescList = {presc("山田内科", "1310000001", "20240510")};
    history.FTkkDates = {"2024-02-01"};
    ASSERT_EQ(overview(), "");
    ASSERT_TRUE(panel.BtnTainAllClick("00001", history, context).ok());
    // Left in the detail view of the first patient's institution, with a search's month.
    panel.LabelTainMonth = "2023年06月";
    panel.GridInstitutionDblClick(1, history, context);
    ASSERT_TRUE(panel.FTainDetailMode);

    panel.ResetForPatient(context);
    EXPECT_EQ(rowsOf(panel.GridInstitution), QStringList({"医療機関名|", "|"}));
    EXPECT_EQ(panel.GridInstitution.colWidths, QList<int>({160, 56}));
    EXPECT_EQ(panel.MemoTain, "");
    EXPECT_FALSE(panel.FTainAllMode);
    EXPECT_FALSE(panel.FTainDetailMode);
    EXPECT_EQ(panel.FSelectedInst, "");
    EXPECT_EQ(panel.LabelTainName, "");
    EXPECT_EQ(panel.LabelTainMonth, "");
    EXPECT_FALSE(panel.BtnBackVisible);
    EXPECT_TRUE(panel.BtnTainAllVisible);
    EXPECT_EQ(panel.BtnTainAllCaption, "全て");
}
