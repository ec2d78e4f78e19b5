// SPDX-License-Identifier: MIT
// Every file the program replaces, killed mid-write: the writer runs in a child process that
// stops at a chosen step of a replacement and is killed there with SIGKILL; afterwards the file
// is whole, old or new as the step says, and nothing else in the folder is taken for data by a
// later run. bench/killsafety kills the same writers at random moments, many times over.
#include "KillWriters.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using KillWriters::PauseStep;

struct KillCase {
    QString kind;
    int variant = 0; // for user.ini, the file's encoding
    PauseStep step = PauseStep::BeforeFirstWrite;
};

std::string caseName(const KillCase& kill);

// The case as test names show it (gtest would print its bytes).
void PrintTo(const KillCase& kill, std::ostream* out)
{
    *out << caseName(kill);
}

class KillSafety : public ::testing::TestWithParam<KillCase> { };

TEST_P(KillSafety, KilledAtAStepLeavesThatStepsContentWhole)
{
    const KillCase& kill = GetParam();
    const TempHome home; // the data protection key of the certificate store lives in its configuration folder
    const KillWriters::Outcome outcome = KillWriters::killAt(
        QStringLiteral(KILL_WRITER_PATH), kill.kind, home.path() + QStringLiteral("kill"), kill.variant, kill.step);
    ASSERT_TRUE(outcome.error.isEmpty()) << qPrintable(outcome.error);
    // Until the rename the old content stands; from the rename on, the new one.
    EXPECT_EQ(outcome.isNew, kill.step == PauseStep::AfterRename);
    // Only a kill between the temporary file and the rename leaves that file, hidden and of a
    // name the readers pass over (check() has failed on any other file).
    EXPECT_EQ(outcome.tempFilesLeft, kill.step == PauseStep::BetweenTemporaryAndRename ? 1 : 0);
}

std::vector<KillCase> killCases()
{
    std::vector<KillCase> cases;
    for (const QString& kind : KillWriters::kinds()) {
        const int variants = kind == QLatin1String("user.ini") ? 5 : 1;
        for (int variant = 0; variant < variants; ++variant) {
            for (const PauseStep step :
                 {PauseStep::BeforeFirstWrite, PauseStep::BetweenTemporaryAndRename, PauseStep::AfterRename})
                cases.push_back({kind, variant, step});
        }
    }
    return cases;
}

std::string caseName(const KillCase& kill)
{
    static const char* const encodings[] = {"utf8", "utf8bom", "utf16le", "utf16be", "cp932"};
    std::string name = kill.kind.toStdString();
    std::replace(name.begin(), name.end(), '.', '_');
    if (kill.kind == QLatin1String("user.ini"))
        name += std::string("_") + encodings[kill.variant];
    switch (kill.step) {
    case PauseStep::BeforeFirstWrite:
        return name + "_BeforeFirstWrite";
    case PauseStep::BetweenTemporaryAndRename:
        return name + "_BetweenTemporaryAndRename";
    case PauseStep::AfterRename:
        return name + "_AfterRename";
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(FileKinds, KillSafety, ::testing::ValuesIn(killCases()),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return caseName(info.param); });

} // namespace
