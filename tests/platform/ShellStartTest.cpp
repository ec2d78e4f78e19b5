// SPDX-License-Identifier: MIT
// Parameter texts split as a Windows program splits its command line.
#include "platform/ShellStart.h"

#include <gtest/gtest.h>

// Feeds command-line texts to the splitter and compares the argument lists, then checks that a
// start which cannot succeed returns false.
TEST(ShellStartTest, SplitsAsWindowsDoes)
{
    struct Case {
        const char* text;
        QStringList arguments;
    };
    const Case cases[] = {
        {R"("/opt/ヴェルモラ/Program Files/Tolvane.exe")", {"/opt/ヴェルモラ/Program Files/Tolvane.exe"}},
        {R"(a b	c)", {"a", "b", "c"}},
        {R"(  a   "" b )", {"a", "", "b"}},
        {R"(ab"c d"e)", {"abc de"}},
        {R"(a\\b "c\\" d)", {R"(a\\b)", R"(c\)", "d"}},
        {R"(\"a\" "x \" y")", {R"("a")", R"(x " y)"}},
        {R"("a""b" c)", {R"(a"b)", "c"}},
        {R"("unclosed quote)", {"unclosed quote"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellStart::splitWindowsCommandLine(QString::fromUtf8(c.text)), c.arguments) << c.text;
}

TEST(ShellStartTest, UnknownVerbAndMissingProgramFail)
{
    EXPECT_FALSE(ShellStart::startProgram(QStringLiteral("/bin/true"), QString(), QStringLiteral("print")));
    EXPECT_FALSE(ShellStart::startProgram(QStringLiteral("/nonexistent/program"), QString()));
}
