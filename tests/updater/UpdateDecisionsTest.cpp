// SPDX-License-Identifier: MIT
// The update run's decisions on their own: probe answers, the list's time stamp, the installed
// files against the list, the choice of update, the disk need and the installer's version.
#include "updater/UpdateDecisions.h"

#include <QHash>

#include <gtest/gtest.h>

// Calls the decision functions directly with fixed values, without a site, a settings file or an
// installed program. Most tests walk a table of inputs and expected answers, and the rows lie
// around the points where an answer changes. compareUpdateList gets the installed versions through
// a callback, so a hash or a lambda can play the installation folder. Its program and master flags
// are the kind of input chooseUpdate takes. The tests share no state and can run in any order.
TEST(ProbeDecision, StatusesAndMissingAnswers)
{
    EXPECT_EQ(probeStatusNumber(HeadAnswer{503, QString()}), 503);
    // A transport error has no HTTP status. Its own code, 12029, is not passed on; 999 takes its
    // place, and the table below judges that as a retry.
    EXPECT_EQ(probeStatusNumber(Error{ErrorKind::Transport, 12029, QStringLiteral("reset")}), 999);

    const struct {
        int status;
        ProbeVerdict verdict;
    } cases[] = {
        {404, ProbeVerdict::NotFound}, {500, ProbeVerdict::Retry},   {599, ProbeVerdict::Retry},
        {999, ProbeVerdict::Retry},    {200, ProbeVerdict::Present}, {403, ProbeVerdict::Present},
        {499, ProbeVerdict::Present},  {600, ProbeVerdict::Present}, {0, ProbeVerdict::Present},
    };
    // Only 404 means the list is missing. The range 500 to 599 and the 999 are tried again, and
    // any other number here counts as present: 499 and 600 mark the edges of the range, and even 0
    // passes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(judgeProbe(c.status), c.verdict);
    }
}

TEST(ListTimeDecision, OrdinalTextComparison)
{
    // Full time stamps have twelve digits from year down to minute, so comparing them as text
    // gives the order in time.
    const struct {
        const char* server;
        const char* stored;
        ListCheck result;
    } cases[] = {
        {"202611151245", "", ListCheck::Newer},
        {"202611151245", "202611151244", ListCheck::Newer},
        {"202611151245", "202611151245", ListCheck::Same},
        {"202611151245", "202612010000", ListCheck::Same},
        {"202611151245", "9", ListCheck::Same},            // text, not number: "2..." < "9"
        {"189912300000", "", ListCheck::Newer},            // an unreadable date still beats nothing
        {"202611151245", "20261115124", ListCheck::Newer}, // a longer text with the same start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " / " + c.stored);
        // Same also covers a server time older than the stored one; there is no separate answer
        // for it.
        EXPECT_EQ(compareListTime(QString::fromUtf8(c.server), QString::fromUtf8(c.stored)), c.result);
    }
}

TEST(ListComparisonDecision, InstalledFilesAgainstTheList)
{
    const struct {
        QList<UpdateListEntry> list;
        QHash<QString, QString> installed; // name -> installed version; absent: not installed
        // These are flags and not counts. When both the database and the program are newer, found
        // is still 1. MST.FDB sets master, any other name sets program.
        int found, program, master;
        // Stays without a value when the list has no entry named exactly Tolvane.exe.
        std::optional<QString> setupVersion;
    } cases[] = {
        {{{"Tolvane.exe", "1.0.0.9"}}, {{"Tolvane.exe", "1.0.0.8"}}, 1, 1, 0, "1.0.0.9"},
        {{{"Tolvane.exe", "1.0.0.9"}}, {{"Tolvane.exe", "1.0.0.9"}}, 0, 0, 0, "1.0.0.9"},
        {{{"Tolvane.exe", "1.0.0.9"}}, {{"Tolvane.exe", "1.0.0.10"}}, 0, 0, 0, "1.0.0.9"},
        {{{"Tolvane.exe", "1.0.0.9"}}, {}, 0, 0, 0, "1.0.0.9"},                    // not installed: not compared
        {{{"Tolvane.exe", "1.0.0.1"}}, {{"Tolvane.exe", ""}}, 1, 1, 0, "1.0.0.1"}, // no version: 0
        {{{"MST.FDB", "2"}}, {{"MST.FDB", "1"}}, 1, 0, 1, std::nullopt},
        {{{"Other.dll", "2.0.0.0"}}, {{"Other.dll", "1.0.0.0"}}, 1, 1, 0, std::nullopt},
        // flags are never reset within one list; the last Tolvane.exe entry gives the version
        {{{"MST.FDB", "2"}, {"Tolvane.exe", "1.0.0.9"}, {"MST.FDB", "1"}, {"Tolvane.exe", "1.0.0.7"}},
         {{"MST.FDB", "1"}, {"Tolvane.exe", "1.0.0.8"}},
         1,
         1,
         1,
         "1.0.0.7"},
        // exact case only
        {{{"tolvane.exe", "1.0.0.9"}}, {{"tolvane.exe", "1.0.0.8"}}, 1, 1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Takes the first entry for the trace, so a row must not have an empty list.
        SCOPED_TRACE(c.list.first().name.toStdString() + " " + c.list.first().latest.toStdString());
        const ListComparison result = compareUpdateList(c.list, [&](const QString& name) {
            // The contains() check keeps "not installed" apart from "installed without a version".
            // value() alone gives an empty string for a missing name, which would count as version
            // 0 and offer an update.
            return c.installed.contains(name) ? std::optional<QString>(c.installed.value(name)) : std::nullopt;
        });
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.ProgramUpdate, c.program);
        EXPECT_EQ(result.MasterUpdate, c.master);
        EXPECT_EQ(result.setupVersion, c.setupVersion);
    }
}

TEST(ListComparisonDecision, LogLinesAndNamesOutsideTheFolder)
{
    // Records the names the callback is asked for, in order, to show which entries get as far as a
    // lookup.
    QStringList asked;
    const ListComparison result =
        compareUpdateList({{"../Tolvane.exe", "9.9.9.9"}, {"Tolvane.exe", "1.0.0.9"}, {"", "1"}, {"Gone.exe", "1"}},
                          [&](const QString& name) {
                              asked.append(name);
                              return name == QLatin1String("Tolvane.exe")
                                  ? std::optional<QString>(QStringLiteral("1.0.0.8"))
                                  : std::nullopt;
                          });
    // A name that leaves the folder, or no name, is never looked up.
    EXPECT_EQ(asked, QStringList({QStringLiteral("Tolvane.exe"), QStringLiteral("Gone.exe")}));
    // Only two of the four entries leave a line: the empty name is dropped silently, and Gone.exe
    // is looked up but has no local version to report.
    EXPECT_EQ(result.log,
              QStringList({QStringLiteral("UListの不正なファイル名を無視: ../Tolvane.exe"),
                           QStringLiteral("Tolvane.exe 最新バージョン=1.0.0.9 ローカルバージョン=1.0.0.8")}));
    // The ignored "../Tolvane.exe" must not supply the version either, or this would be 9.9.9.9.
    EXPECT_EQ(result.setupVersion, QStringLiteral("1.0.0.9"));
}

TEST(UpdateChoiceDecision, DialogNoSetupAndMasterOnly)
{
    // The dialog's answer counts only when there is a program update: {0, 1, 0} gives 2 although
    // the dialog says 0. With noSetup a choice of 1 becomes 3, while 2 and 0 stay as they are.
    const struct {
        int program, master, dialog;
        bool noSetup;
        int choice;
    } cases[] = {
        {1, 0, 1, false, 1}, {1, 0, 1, true, 3}, {1, 1, 2, true, 2},  {1, 1, 0, true, 0},
        {0, 1, 0, false, 2}, {0, 1, 0, true, 2}, {0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << c.master << c.dialog << c.noSetup);
        EXPECT_EQ(chooseUpdate(c.program, c.master, c.dialog, c.noSetup), c.choice);
    }
}

TEST(DiskNeedDecision, IntegerOr150)
{
    EXPECT_EQ(requiredFreeMegabytes(QStringLiteral("200")), 200);
    EXPECT_EQ(requiredFreeMegabytes(QStringLiteral(" 300 ")), 300);
    // Zero is a valid need and does not fall back to 150.
    EXPECT_EQ(requiredFreeMegabytes(QStringLiteral("0")), 0);
    EXPECT_EQ(requiredFreeMegabytes(QString()), 150);
    EXPECT_EQ(requiredFreeMegabytes(QStringLiteral("viel")), 150);
    // A fraction is not cut to 1; it is no integer, so the default applies.
    EXPECT_EQ(requiredFreeMegabytes(QStringLiteral("1.5")), 150);
}

TEST(InstallerVersionDecision, ListedVersionOnlyAndNeverOlderThanInstalled)
{
    const struct {
        const char* file;
        const char* listed;
        const char* installed;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {"1.0.0.9", "1.0.0.9", "1.0.0.8", nullptr},
        {"1.0.0.9", " 1.0.0.9 ", "", nullptr},
        {"1.0.0.9", "", "1.0.0.8", "更新一覧に Tolvane.exe のバージョンがありません"},
        {"1.0.0.10", "1.0.0.9", "1.0.0.8", "ファイルのバージョン[1.0.0.10]が更新一覧のバージョン[1.0.0.9]と異なります"},
        {"1.0.0.7", "1.0.0.7", "1.0.0.8",
         "ファイルのバージョン[1.0.0.7]がインストール済みのバージョン[1.0.0.8]より古いです"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // An empty text means accepted. Spaces around the listed version are ignored, and an empty
        // installed version refuses nothing.
        EXPECT_EQ(installerVersionRefusal(QString::fromUtf8(c.file), QString::fromUtf8(c.listed),
                                          QString::fromUtf8(c.installed)),
                  c.refusal ? QString::fromUtf8(c.refusal) : QString());
    }
}

TEST(HandBackDecision, NoUpdateAndUnreachableEndWithoutStatus)
{
    for (const char* value : {"1", "9", " 1 "})
        EXPECT_TRUE(endsWithoutUpdate(QString::fromUtf8(value))) << value;
    // The whole trimmed value must match: "19" contains both accepted digits and still does not
    // count.
    for (const char* value : {"", "0", "3", "19"})
        EXPECT_FALSE(endsWithoutUpdate(QString::fromUtf8(value))) << value;
}
