// SPDX-License-Identifier: MIT
// The own-clinic history and the chart-number search of the demo clinic, through the request
// layer against orca-sim, which answers medicalgetv2 and patientgetv2 in ORCA's layout.
#include "druginfo/PatientSearch.h"
#include "druginfo/SelfHistory.h"

#include "orca/OrcaClient.h"

#include "DemoClinicSuite.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

const QDate kToday = kDemoToday;

std::optional<QByteArray> textOf(const Result<OrcaAnswer>& answer)
{
    if (!answer)
        return std::nullopt;
    return answer->text;
}

class SelfHistoryDemo : public DemoClinicSuite {
protected:
    void SetUp() override
    {
        orca.setUrl(sim().baseUrl());
        orca.setCredentials(QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
        orca.retryWaitMs = 0;
        requests = selfHistoryRequests(orca);
    }

    QStringList dateLines() const
    {
        QStringList dates;
        for (const QString& line : self.MemoSelf) {
            if (line.size() == 10 && line.at(4) == QLatin1Char('.'))
                dates << line;
        }
        return dates;
    }

    TempHome home;
    OrcaClient orca;
    SelfHistoryRequests requests;
    SelfHistory self;
};

} // namespace

TEST_F(SelfHistoryDemo, EmptyCurrentMonth_ShowsLastMonth_FirstDepartmentDrugsOnly)
{
    self.ResetForPatient();
    self.ShowSelfHistory(QStringLiteral("00035"), kToday, requests);
    EXPECT_EQ(self.FSelfMonth, "2025-05");
    EXPECT_EQ(self.header, (SelfHeader{"2025年05月", true, "全て"}));
    // The 10th: internal medicine's drugs only (not cardiology's), no procedure or material,
    // the injection without a unit; the 24th: one day of an oral drug still has its days line.
    EXPECT_EQ(self.MemoSelf,
              (QStringList{"2025.05.24", "アセトアミノフェン錠２００ｍｇ　1錠", "　　5日分",
                           "酸化マグネシウム錠３３０ｍｇ　3錠", "　　1日分", "", "2025.05.10",
                           "アムロジピン錠５ｍｇ　1錠", "ランソプラゾールＯＤ錠１５ｍｇ　1錠", "　　14日分",
                           "ヘパリン類似物質油性クリーム０．３％　25ｇ", "生理食塩液２０ｍＬ　1"}));

    // April has nothing: "前月" goes on to March.
    self.BtnSelfPrevMonthClick(QStringLiteral("00035"), kToday, requests);
    EXPECT_EQ(self.FSelfMonth, "2025-03");
    EXPECT_EQ(self.MemoSelf, (QStringList{"2025.03.05", "ロスバスタチン錠２．５ｍｇ　1錠", "　　7日分"}));

    self.BtnSelfAllClick(QStringLiteral("00035"), kToday, requests);
    EXPECT_EQ(dateLines(), (QStringList{"2025.05.24", "2025.05.10", "2025.03.05", "2023.10.15"}));
    EXPECT_EQ(self.header.LabelSelfMonth, "全て");
}

TEST_F(SelfHistoryDemo, FortyTreatmentDaysInTheAllMode)
{
    self.ResetForPatient();
    self.FSelfAllMode = true;
    self.ShowSelfHistory(QStringLiteral("00036"), kToday, requests);
    const QStringList dates = dateLines();
    ASSERT_EQ(dates.size(), 40);
    EXPECT_EQ(dates.first(), "2025.06.18");
}

TEST_F(SelfHistoryDemo, ChartNumberWithoutZeros_NotFound_WithZeros_Found)
{
    const auto patientGet = [this](const QString& path) { return textOf(orca.SendOrcaRequest(path, QString())); };
    EXPECT_EQ(SearchByChartNumber(orca.url(), QStringLiteral("35"), patientGet).message,
              (SearchMessage{Ui::MessageKind::Information, kSearchNotFoundMessage}));
    const ChartNumberSearch found = SearchByChartNumber(orca.url(), QStringLiteral("00035"), patientGet);
    EXPECT_EQ(found.message, std::nullopt);
    EXPECT_EQ(found.name, "今井　道子");

    // The calendar finds the patient through the zero-fill retry; the day requests carry the
    // ID as typed, which ORCA does not know, so nothing is listed.
    self.ResetForPatient();
    self.ShowSelfHistory(QStringLiteral("35"), kToday, requests);
    EXPECT_TRUE(self.MemoSelf.isEmpty());
    EXPECT_EQ(self.FSelfMonth, "2025-06");
}
