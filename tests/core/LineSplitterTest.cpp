// SPDX-License-Identifier: MIT
// Lines ended by CR LF, LF or CR, over bytes and over text.
#include "core/LineSplitter.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line and how it ended, written "text|break" so that a failure shows both.
std::string entry(const std::string& line, LineBreak lineBreak)
{
    // The enum value is the index, so the order of these names has to follow the order of
    // LineBreak.
    static const char* const names[] = {"none", "crlf", "lf", "cr"};
    return line + '|' + names[int(lineBreak)];
}

std::vector<std::string> byteLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    forEachLine(bytes.data(), qsizetype(bytes.size()), [&](const char* line, qsizetype length, LineBreak lineBreak) {
        lines.push_back(entry(std::string(line, size_t(length)), lineBreak));
    });
    return lines;
}

std::vector<std::string> textLines(const std::string& bytes)
{
    // Latin-1 turns each byte into exactly one code unit, so both overloads see the same
    // characters at the same positions and can share one list of expected lines.
    const QString text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    std::vector<std::string> lines;
    forEachLine(QStringView(text), [&](QStringView line, LineBreak lineBreak) {
        lines.push_back(entry(line.toLatin1().toStdString(), lineBreak));
    });
    return lines;
}

// The rule read literally: one character at a time.
std::vector<std::string> plainLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // The pair is tested before the single characters; otherwise CR LF would count as two
        // breaks with an empty line between them.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            lines.push_back(entry(line, LineBreak::CrLf));
            line.clear();
            // Steps over the LF, which already belongs to this break.
            ++i;
        } else if (c == '\r' || c == '\n') {
            lines.push_back(entry(line, c == '\r' ? LineBreak::Cr : LineBreak::Lf));
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last break is a line only if there is some: "a\n" gives one line, not a
    // second empty one, and an empty text gives none.
    if (!line.empty())
        lines.push_back(entry(line, LineBreak::None));
    return lines;
}

} // namespace

TEST(LineSplitter, BreaksAndTheLastLine)
{
    // In the fifteen-character case the CR is at index 15 and its LF at 16, in the next block of
    // sixteen, yet both must be reported as one break.
    const std::string sixteen = "0123456789abcdef";
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a|none"}},
        {"a\r\n", {"a|crlf"}},
        {"a\n", {"a|lf"}},
        {"a\r", {"a|cr"}},
        {"\n", {"|lf"}},
        {"\r\n\r\n", {"|crlf", "|crlf"}},
        {"\n\r", {"|lf", "|cr"}},
        {"a\r\r\nb", {"a|cr", "|crlf", "b|none"}},
        {"a\rb\nc\r\nd", {"a|cr", "b|lf", "c|crlf", "d|none"}},
        // Past the sixteen bytes a block search takes at once, and a CR LF across the boundary.
        {sixteen + sixteen + "\r\n" + sixteen, {sixteen + sixteen + "|crlf", sixteen + "|none"}},
        {"0123456789abcde\r\nx", {"0123456789abcde|crlf", "x|none"}},
        {sixteen + "\r", {sixteen + "|cr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(byteLines(c.text), c.lines);
        EXPECT_EQ(textLines(c.text), c.lines);
    }
    // The list drops the kind of break but keeps empty lines, as between the two LFs after "c".
    EXPECT_EQ(splitLines(u"a\r\nb\rc\n\nd"), QStringList({"a", "b", "c", "", "d"}));
}

TEST(LineSplitter, AgreesWithTheRuleOnRandomTexts)
{
    // The fixed seed makes a failure repeatable.
    QRandomGenerator random(11);
    // Half of the alphabet are break characters, so pairs, reversed pairs and empty lines turn up
    // often.
    static const char alphabet[] = {'\r', '\n', 'a', 'b'};
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 69, enough for several blocks of sixteen and a remainder.
        std::string text(size_t(random.bounded(70)), ' ');
        for (char& c : text)
            c = alphabet[random.bounded(4)];
        SCOPED_TRACE(text);
        const std::vector<std::string> expected = plainLines(text);
        ASSERT_EQ(byteLines(text), expected);
        ASSERT_EQ(textLines(text), expected);
        // Every position's line start, looked up backwards from any floor at or before it.
        for (qsizetype at = 0; at <= qsizetype(text.size()); ++at) {
            qsizetype start = at;
            // Stops just after the nearest CR or LF. A position between the CR and the LF of a
            // pair therefore counts as a line start: in "a\r\n" position 2 gives 2.
            while (start > 0 && text[size_t(start - 1)] != '\r' && text[size_t(start - 1)] != '\n')
                --start;
            // The upper bound of bounded() is exclusive, so the one added lets the floor reach the
            // position itself.
            const qsizetype floor = random.bounded(int(at) + 1);
            // The search never goes below the floor: in "ab\ncd" position 5 gives 3 with floor 1,
            // but 4 with floor 4.
            ASSERT_EQ(findLineStart(text.data(), floor, at), std::max(start, floor)) << at << " " << floor;
        }
    }
}

TEST(LineSplitter, FalseFromTheCallbackStops)
{
    const std::string bytes = "a\nb\nc";
    std::vector<std::string> seen;
    forEachLine(bytes.data(), qsizetype(bytes.size()), [&](const char* line, qsizetype length) {
        seen.emplace_back(line, size_t(length));
        // The line is stored before the answer is given: "a" makes the size 1 and goes on, "b"
        // makes it 2 and stops, so "c" is never seen.
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    QStringList texts;
    forEachLine(QStringView(u"a\r\nb\rc"), [&](QStringView line) {
        texts.append(line.toString());
        return line != u"b";
    });
    EXPECT_EQ(texts, QStringList({"a", "b"}));
}
