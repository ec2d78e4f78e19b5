// SPDX-License-Identifier: MIT
// The trailing delimiter of folder settings on each platform.
#include "core/PathDelimiter.h"

#include <gtest/gtest.h>

TEST(PathDelimiter, AddedUnlessTheFolderEndsWithOneOfThePlatform)
{
    struct Case {
        PathStyle style;
        QString folder;
        QString expected;
    };
    const Case cases[] = {
        {PathStyle::Windows, "D:\\PDF", "D:\\PDF\\"},
        {PathStyle::Windows, "D:\\PDF\\", "D:\\PDF\\"},
        {PathStyle::Windows, "D:/PDF/", "D:/PDF/"},
        {PathStyle::Windows, QStringLiteral("\\\\server\\薬情"), QStringLiteral("\\\\server\\薬情\\")},
        {PathStyle::Posix, "/srv/pdf", "/srv/pdf/"},
        {PathStyle::Posix, "/srv/pdf/", "/srv/pdf/"},
        // "\" is a character of a file name on Linux, not a delimiter.
        {PathStyle::Posix, "/srv/pdf\\", "/srv/pdf\\/"},
        {PathStyle::Windows, "", ""},
        {PathStyle::Posix, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.style == PathStyle::Windows ? "Windows " : "Posix ") + c.folder.toStdString());
        EXPECT_EQ(withTrailingDelimiter(c.folder, c.style), c.expected);
        EXPECT_EQ(endsWithPathDelimiter(c.expected, c.style), !c.expected.isEmpty());
    }
}
