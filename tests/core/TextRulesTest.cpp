// SPDX-License-Identifier: MIT
// Trimming, ASCII-only case folding, safe file names and XML escaping.
#include "core/TextRules.h"

#include <gtest/gtest.h>

TEST(TextRules, TrimKeepsFullWidthSpace_RemovesControlsAndBlanks)
{
    // The ideographic space is part of a name here, so trimming stops at it from both ends.
    EXPECT_EQ(trimText(QStringLiteral(" \t\r\n　山田　太郎　\x01 ")), QStringLiteral("　山田　太郎　"));
    EXPECT_EQ(trimText("   "), "");
    EXPECT_TRUE(isBlank(" \t"));
    EXPECT_FALSE(isBlank(QStringLiteral("　")));
}

TEST(TextRules, CaseFoldingIsAsciiOnly)
{
    EXPECT_TRUE(equalsIgnoreAsciiCase("WebORCA", "weborca"));
    EXPECT_FALSE(
        equalsIgnoreAsciiCase(QStringLiteral("Ａ"), QStringLiteral("ａ"))); // full-width letters compare exactly
    EXPECT_FALSE(equalsIgnoreAsciiCase(QStringLiteral("É"), QStringLiteral("é")));
    EXPECT_TRUE(containsIgnoreAsciiCase("C=JP, O=ORCA Management", "orca"));
    QStringList list{"Alpha"};
    // The result tells whether the entry was added; "ALPHA" matches "Alpha", so the first spelling
    // stays.
    EXPECT_FALSE(addUnlessPresent(list, "ALPHA"));
    EXPECT_TRUE(addUnlessPresent(list, "Beta"));
    EXPECT_EQ(list, QStringList({"Alpha", "Beta"}));
}

TEST(TextRules, SafeFileNamePartCannotLeaveTheFolder)
{
    // Each forbidden character becomes one underscore, while dots stay: without separators ".."
    // can no longer climb to a parent folder.
    EXPECT_EQ(safeFileNamePart(QStringLiteral("api01rv2/patientgetv2?id=..\\..\\x:y*\"<>|")),
              QStringLiteral("api01rv2_patientgetv2_id=.._.._x_y_____"));
    EXPECT_EQ(safeFileNamePart(QStringLiteral("a\nb")), QStringLiteral("a_b"));
}

TEST(TextRules, XmlEscapeAndUnescapeRoundTrip)
{
    EXPECT_EQ(xmlEscape("A&B <x> \"q\" 'a'"), "A&amp;B &lt;x&gt; &quot;q&quot; &apos;a&apos;");
    // Decimal and hexadecimal references both work: 13 is the carriage return, hexadecimal 41 is
    // "A" and 12354 is "あ".
    EXPECT_EQ(xmlUnescape("A&amp;B &lt;x&gt;&#13;&#x41;&#12354;"), QStringLiteral("A&B <x>\rAあ"));
    // Not a reference: left as it stands.
    EXPECT_EQ(xmlUnescape("AT&T &bogus; & &#xZZ;"), "AT&T &bogus; & &#xZZ;");
    // Only the first match is replaced, so a template can fill equal placeholders one after
    // another.
    EXPECT_EQ(replaceFirst("XXXXX-XXXXX", "XXXXX", "12"), "12-XXXXX");
}
