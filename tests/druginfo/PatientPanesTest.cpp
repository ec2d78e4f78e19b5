// SPDX-License-Identifier: MIT
// The opening sequence over a scripted ORCA: which requests go out in which order, and what
// stays of a previous patient when the drug-information summary has no answer.
#include "druginfo/PatientPanes.h"
#include "druginfo/ReceptionList.h"

#include "FakeOrcaClient.h"
#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class PatientPanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.writeFile(QStringLiteral("user.ini"), "[PARAMA]\r\nKIKANCD=1234567\r\n");
        ActionSettings settings;
        settings.institutionCode = QStringLiteral("1234567");
        // One request after another: the order below is the one every connection count keeps.
        settings.connections = 1;
        panes.useSettings(settings);
    }

    // The requests sent since `from`, as "path ID".
    QStringList callsFrom(qsizetype from) const { return orca.calls.mid(from); }

    TempHome home;
    FakeOrcaClient orca;
    RecordingUi ui;
    FixedClock clock{QDateTime(QDate(2024, 5, 7), QTime(9, 0))};
    ReceptionList list{orca, ui, clock};
    PatientPanes panes{orca, list, clock};
};

} // namespace

TEST_F(PatientPanesTest, EmptySummary_TwelveDetailMonthsCheckupsMedicalInformation_InOrder)
{
    const QString id = QStringLiteral("00077");
    orca.answers.insert(QStringLiteral("onlinedruggetv2 00077"), OrcaAnswers::drugMonths({}));
    orca.answers.insert(QStringLiteral("onlinespecgetv2 00077"), OrcaAnswers::checkups({}));
    orca.answers.insert(QStringLiteral("onlinemedgetv2 00077"), OrcaAnswers::medInstitutions({}));

    EXPECT_TRUE(panes.OpenPatient(id, QStringLiteral("山田　一郎")).ok());

    QStringList expected(13, QStringLiteral("onlinedruggetv2 00077"));
    expected << QStringLiteral("onlinespecgetv2 00077") << QStringLiteral("onlinemedgetv2 00077")
             << QStringLiteral("onlinemedgetv2 00077");
    ASSERT_GE(orca.calls.size(), 16);
    EXPECT_EQ(orca.calls.mid(0, 16), expected);
    // The detail requests: the current month and the eleven before it, newest first.
    for (int i = 0; i < 12; ++i) {
        const QString month = QDate(2024, 5, 1).addMonths(-i).toString(QStringLiteral("yyyy-MM"));
        EXPECT_TRUE(orca.bodies.at(1 + i).contains(QLatin1Char('>') + month + QLatin1Char('<'))) << qPrintable(month);
    }
    // The medical information: ORCA's latest months, then from six months back.
    EXPECT_FALSE(orca.bodies.at(14).contains(QStringLiteral("2023-")));
    EXPECT_TRUE(orca.bodies.at(15).contains(QStringLiteral(">2023-11<")));
    // Then the own-clinic history: the calendar of this month and the six before it.
    EXPECT_EQ(orca.callsTo(QStringLiteral("medicalgetv2?class=03")), 7);

    const QStringList log = home.logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("DrugGet01 months: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("DrugGet02 months: 2024-05,2024-04,2024-03,2024-02,2024-01,2023-12,"
                                            "2023-11,2023-10,2023-09,2023-08,2023-07,2023-06")));
    EXPECT_TRUE(panes.tain.FDrugLoadOK);
    // An answered summary without data gives the patient an empty mark, cached.
    ASSERT_TRUE(list.marks().cache().contains(id));
    EXPECT_EQ(list.marks().cache().value(id).Mark, "");
    EXPECT_EQ(panes.Label1, id);
    EXPECT_EQ(panes.Label2, "山田　一郎");
}

TEST_F(PatientPanesTest, SummaryWithoutAnswer_NothingFurtherAsked_NothingOfThePreviousPatient)
{
    orca.answers.insert(QStringLiteral("onlinedruggetv2 00012"),
                        OrcaAnswers::drugMonths({QStringLiteral("2024-04")})
                            .replace(QStringLiteral("<MeTrMonth"),
                                     QStringLiteral("<BirthDate type=\"string\">"
                                                    "1960-01-02</BirthDate>\n<MeTrMonth")));
    orca.answers.insert(QStringLiteral("onlinespecgetv2 00012"), OrcaAnswers::checkups({QStringLiteral("2024-03-01")}));
    ASSERT_TRUE(panes.OpenPatient(QStringLiteral("00012"), QStringLiteral("佐藤　花子")).ok());
    ASSERT_EQ(panes.LabelAge, "64歳");
    ASSERT_FALSE(panes.tain.FMonthList.isEmpty());
    ASSERT_FALSE(panes.tain.FTkkDates.isEmpty());
    ASSERT_GT(panes.tainPanel.GridInstitution.rowCount(), 1);
    const QString firstMark = list.marks().cache().value(QStringLiteral("00012")).Mark;
    ASSERT_EQ(firstMark, "◎T");

    const qsizetype before = orca.calls.size();
    EXPECT_TRUE(panes.OpenPatient(QStringLiteral("00013"), QStringLiteral("鈴木　次郎")).ok());
    const QStringList sent = callsFrom(before);
    EXPECT_EQ(sent.count(QStringLiteral("onlinedruggetv2 00013")), 1);
    EXPECT_EQ(sent.filter(QStringLiteral("online")).size(), 1) << qPrintable(sent.join(','));

    EXPECT_TRUE(panes.tain.FMonthList.isEmpty());
    EXPECT_TRUE(panes.tain.FPrescList.isEmpty());
    EXPECT_TRUE(panes.tain.FInstMonthMap.isEmpty());
    EXPECT_TRUE(panes.tain.FTkkDates.isEmpty());
    EXPECT_FALSE(panes.tain.FDrugLoadOK);
    EXPECT_EQ(panes.tainPanel.GridInstitution.rowCount(), 2);
    EXPECT_EQ(panes.tainPanel.GridInstitution.cell(0, 1), "");
    EXPECT_EQ(panes.tainPanel.MemoTain, "");
    EXPECT_EQ(panes.LabelAge, "");
    EXPECT_EQ(panes.tainReport(), "医療機関名\t\n\t\n--\n--\n\n");
    // No mark for the second patient; the first keeps its own.
    EXPECT_FALSE(list.marks().cache().contains(QStringLiteral("00013")));
    EXPECT_EQ(list.marks().cache().value(QStringLiteral("00012")).Mark, firstMark);
}

TEST_F(PatientPanesTest, BlankId_EmptiesTheLabelsAndPanes_SendsNothing)
{
    orca.answers.insert(QStringLiteral("onlinedruggetv2 00012"), OrcaAnswers::drugMonths({QStringLiteral("2024-04")}));
    orca.answers.insert(QStringLiteral("onlinespecgetv2 00012"), OrcaAnswers::checkups({QStringLiteral("2024-03-01")}));
    ASSERT_TRUE(panes.OpenPatient(QStringLiteral("00012"), QStringLiteral("佐藤　花子")).ok());
    ASSERT_NE(panes.tainReport(), "医療機関名\t\n\t\n--\n--\n\n");
    const qsizetype before = orca.calls.size();

    EXPECT_TRUE(panes.OpenPatient(QStringLiteral(" "), QString()).ok());
    EXPECT_EQ(orca.calls.size(), before);
    EXPECT_EQ(panes.Label1, " ");
    EXPECT_EQ(panes.Label2, "");
    EXPECT_EQ(panes.FPatientID, " ");
    EXPECT_EQ(panes.tainReport(), "医療機関名\t\n\t\n--\n--\n\n");
    EXPECT_EQ(panes.selfReport(), "\n--\n");
    EXPECT_TRUE(panes.tain.FTkkDates.isEmpty());
}

TEST_F(PatientPanesTest, CheckupOnlyInThePdf_ShowsTheCheckupRow)
{
    orca.answers.insert(QStringLiteral("onlinedruggetv2 00077"), OrcaAnswers::drugMonths({}));
    orca.answers.insert(QStringLiteral("onlinespecgetv2 00077"), OrcaAnswers::checkups({}));
    // The PDF folder is the installation folder when [PARAMA] SAVETXT is blank.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/pdf/fixtures/checkup.pdf"),
                            home.file(QStringLiteral("TKK20231120_00077X.pdf"))));

    ASSERT_TRUE(panes.OpenPatient(QStringLiteral("00077"), QStringLiteral("山田　一郎")).ok());
    // The checkup PDF names November 2023.
    EXPECT_EQ(panes.tainReport(), "医療機関名\t23/11\n特定健診\tT\n--\n--\n\n");
    // The list's mark counts ORCA's checkups only.
    EXPECT_EQ(list.marks().cache().value(QStringLiteral("00077")).Mark, "");
}
