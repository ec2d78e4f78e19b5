// SPDX-License-Identifier: MIT
// The patient search: the controls' decisions, the chart-number search's message boxes and
// the name search over PatientCache.csv.
#include "druginfo/PatientSearch.h"

#include "OrcaLayout.h"

#include <gtest/gtest.h>

using namespace OrcaLayout;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

QByteArray cache(const QStringList& lines, const QByteArray& lineEnd = "\r\n")
{
    QByteArray bytes = kBom;
    for (const QString& line : lines)
        bytes += line.toUtf8() + lineEnd;
    return bytes;
}

QByteArray patientAnswer(const QString& result, const QString& id, const QString& name)
{
    QStringList content = leaves({{"Information_Date", "2024-06-15"}, {"Api_Result", result}});
    if (!id.isEmpty())
        content += record("Patient_Information",
                          leaves({{"Patient_ID", id}, {"WholeName", name}, {"WholeName_inKana", "カナ"}}));
    return document("patientinfores", content);
}

// ORCA knowing 00012 only with its zeros, as chart numbers are stored.
std::optional<QByteArray> orcaPatientGet(const QString& path)
{
    if (path == "api01rv2/patientgetv2?id=00012")
        return patientAnswer("00", "00012", "鈴木　花子");
    return patientAnswer("10", "", "");
}

} // namespace

TEST(PatientSearchControls, KindsHintsKeysAndButton)
{
    EXPECT_EQ(searchKindItems(), (QStringList{"カルテ番号", "漢字氏名"}));
    EXPECT_EQ(searchInputHints(0), Qt::ImhDigitsOnly);
    EXPECT_EQ(searchInputHints(1), Qt::ImhNone);
    EXPECT_FALSE(searchInputMethodEnabled(0));
    EXPECT_TRUE(searchInputMethodEnabled(1));
    EXPECT_TRUE(startsSearch(Qt::Key_Return));
    EXPECT_TRUE(startsSearch(Qt::Key_Enter));
    EXPECT_FALSE(startsSearch(Qt::Key_A));

    struct Case {
        int index;
        const char* text;
        std::optional<SearchCommand> command;
    };
    const QList<Case> cases = {
        {0, " 00012 ", SearchCommand{SearchKind::ChartNumber, "00012"}},
        {1, "\t鈴木　", SearchCommand{SearchKind::Name, "鈴木　"}}, // U+3000 is part of the text
        // Chart numbers typed with Japanese input on: full-width digits and blanks around.
        {0, "００３５", SearchCommand{SearchKind::ChartNumber, "0035"}},
        {0, "　０００１２　", SearchCommand{SearchKind::ChartNumber, "00012"}},
        {0, " 0００1２\t", SearchCommand{SearchKind::ChartNumber, "00012"}},
        {0, "　", std::nullopt},
        // Other characters of a chart number stay as typed.
        {0, "Ａ１２", SearchCommand{SearchKind::ChartNumber, "Ａ12"}},
        // The name search is unchanged: full-width digits and blanks are part of the name.
        {1, "　佐藤１　", SearchCommand{SearchKind::Name, "　佐藤１　"}},
        {1, "　", SearchCommand{SearchKind::Name, "　"}},
        {0, "  ", std::nullopt},
        {1, "", std::nullopt},
        {-1, "00012", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BtnSearchClick(c.index, c.text), c.command);
    }
}

TEST(SearchByChartNumber, MessagesForEachFailure_NameWhenFound)
{
    const auto warning = [](const QString& t) { return SearchMessage{Ui::MessageKind::Warning, t}; };
    const auto info = [](const QString& t) { return SearchMessage{Ui::MessageKind::Information, t}; };
    const auto noAnswer = [](const QString&) { return std::optional<QByteArray>(); };

    bool asked = false;
    const ChartNumberSearch noUrl = SearchByChartNumber(" ", "00012", [&](const QString& p) {
        asked = true;
        return orcaPatientGet(p);
    });
    EXPECT_EQ(noUrl.message, warning("WebORCAの設定がされていません。設定してください。"));
    EXPECT_FALSE(asked);

    EXPECT_EQ(SearchByChartNumber("http://127.0.0.1:8000", "00012", noAnswer).message,
              warning("患者情報を取得できませんでした。"));
    // Typed without its zeros: ORCA knows no such patient (no retry here).
    const ChartNumberSearch withoutZeros = SearchByChartNumber("http://127.0.0.1:8000", "12", orcaPatientGet);
    EXPECT_EQ(withoutZeros.message, info("該当する患者が見つかりませんでした。"));
    EXPECT_TRUE(withoutZeros.id.isEmpty());

    const ChartNumberSearch found = SearchByChartNumber("http://127.0.0.1:8000", "00012", orcaPatientGet);
    EXPECT_EQ(found.message, std::nullopt);
    EXPECT_EQ(found.id, "00012");
    EXPECT_EQ(found.name, "鈴木　花子");
}

TEST(SearchByChartNumber, PathCarriesIdAsTyped_NameIsFirstNonBlankWholeName)
{
    QString asked;
    SearchByChartNumber("http://x", "12 a&b", [&](const QString& p) {
        asked = p;
        return std::optional<QByteArray>();
    });
    EXPECT_EQ(asked, "api01rv2/patientgetv2?id=12 a&b");

    // A householder's WholeName is not the patient's; here the first element is blank.
    const QByteArray answer = "<xmlio2>\n<WholeName type=\"string\"> </WholeName>\n"
                              "<WholeName type=\"string\">山田&amp;花子</WholeName>\n"
                              "<WholeName type=\"string\">別人</WholeName>\n</xmlio2>";
    EXPECT_EQ(PatientGetWholeName(answer), "山田&花子");
}

TEST(TainMonthAfterSearch, OldestMonthOfTheList)
{
    const auto after = tainMonthAfterSearch({"2024-06", "2024-05", "2023-07"});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->FTainMonth, "2023-07");
    EXPECT_EQ(after->LabelTainMonth, "2023年07月");
    EXPECT_EQ(tainMonthAfterSearch({}), std::nullopt);
}

TEST(SearchByName, ThreeMatchesShown_OneMatchGoesByChartNumber_NoneOrNoCacheMessages)
{
    const QByteArray file =
        cache({"00001,青木　一郎", "00002,石田　和子", "00012,鈴木　花子", "00027,三浦　幸子", "00031,多田　健一"});

    const NameSearch three = SearchByName(file, "子");
    EXPECT_EQ(three.message, std::nullopt);
    EXPECT_EQ(three.chartNumber, std::nullopt);
    EXPECT_EQ(three.matches,
              (QList<PatientMatch>{{"00002", "石田　和子"}, {"00012", "鈴木　花子"}, {"00027", "三浦　幸子"}}));
    EXPECT_EQ(searchResultRows(three.matches),
              (QList<QStringList>{{"1", "00002", "石田　和子", ""},
                                  {"2", "00012", "鈴木　花子", ""},
                                  {"3", "00027", "三浦　幸子", ""}}));

    const NameSearch one = SearchByName(file, "鈴木");
    EXPECT_EQ(one.chartNumber, std::optional<QString>("00012"));
    EXPECT_TRUE(one.matches.isEmpty());
    EXPECT_EQ(one.message, std::nullopt);

    EXPECT_EQ(SearchByName(file, "佐藤").message,
              (SearchMessage{Ui::MessageKind::Information, "該当する患者が見つかりませんでした。"}));
    EXPECT_EQ(SearchByName(std::nullopt, "鈴木").message,
              (SearchMessage{Ui::MessageKind::Information,
                             "患者キャッシュがありません。\r\n受付一覧を読み込むと自動的に蓄積されます。"}));
    // An existing but empty cache is a cache without matches.
    EXPECT_EQ(SearchByName(QByteArray(), "鈴木").message->text, "該当する患者が見つかりませんでした。");
}

TEST(PatientCacheMatches, ExactCharacters_LineRules)
{
    const QByteArray file = cache({"00040,Smith　John", "00041,ＳＭＩＴＨ", "no comma 鈴木", "00042,鈴木 一郎",
                                   "00043,鈴木　一郎", "00044,a,鈴木", ",名無し"});
    struct Case {
        const char* text;
        QStringList ids;
    };
    const QList<Case> cases = {
        {"smith", {}},        // letter case must agree
        {"Smith", {"00040"}}, // half-width does not find full-width
        {"ＳＭＩＴＨ", {"00041"}},
        {"鈴木　一郎", {"00043"}}, // the full-width blank must agree
        {"鈴木 一郎", {"00042"}},
        {"鈴木", {"00042", "00043", "00044"}}, // the name is everything after the first comma
        {"名無し", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList ids;
        for (const PatientMatch& m : patientCacheMatches(file, c.text))
            ids << m.id;
        EXPECT_EQ(ids, c.ids);
    }
    // Lines ended by LF or a lone CR, without a byte-order mark, read the same.
    const QByteArray mixed = "00001,青木\n00002,青山\r00003,赤木";
    EXPECT_EQ(patientCacheMatches(mixed, "青").size(), 2);
    EXPECT_EQ(patientCacheMatches(mixed, "木").size(), 2);
}
