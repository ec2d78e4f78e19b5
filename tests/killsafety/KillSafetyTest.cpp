// SPDX-License-Identifier: MIT
// Every file the program replaces, killed mid-write: the writer runs in a child process that
// is killed with SIGKILL at random moments; afterwards the file is the old or the new content,
// whole, and nothing else in the folder is taken for data by a later run. A bounded count per
// kind here; bench/killsafety runs the full count.
#include "KillWriters.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class KillSafety : public ::testing::TestWithParam<std::string> { };

TEST_P(KillSafety, KilledWriterLeavesOldOrNewContentWhole)
{
    const TempHome home; // the data protection key of the certificate store lives in its configuration folder
    const KillWriters::Tally tally =
        KillWriters::runKills(QStringLiteral(KILL_WRITER_PATH), QString::fromStdString(GetParam()), 40,
                              home.path() + QStringLiteral("kills"), 15);
    EXPECT_TRUE(tally.failures.isEmpty()) << qPrintable(tally.failures.join(QLatin1Char('\n')));
    EXPECT_EQ(tally.kills, 40);
    // Both contents were seen: the kills landed all over the loop, not only before its first write.
    EXPECT_GT(tally.oldContent, 0);
    EXPECT_GT(tally.newContent, 0);
    // And some caught a write between its temporary file and its rename, except where the
    // write is a small part of each loop (a whole export run, slower still under the
    // sanitizers): there 40 kills may miss it, and the full count in bench/ shows it.
    if (GetParam() != "export.csv") {
        EXPECT_GT(tally.withTempFile, 0);
    }
}

std::vector<std::string> kindNames()
{
    std::vector<std::string> names;
    for (const QString& kind : KillWriters::kinds())
        names.push_back(kind.toStdString());
    return names;
}

INSTANTIATE_TEST_SUITE_P(FileKinds, KillSafety, ::testing::ValuesIn(kindNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
