// SPDX-License-Identifier: MIT
// The version resource of Windows program files made by the resource compiler.
#include "platform/FileVersion.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FixtureVersion, FileVersionOfTheFirstTranslationAsStored)
{
    const struct {
        const char* file;
        const char* fileVersion;
        const char* fixed;
    } cases[] = {
        {"unsigned.exe", "1.0.0.9", "1.0.0.9"},
        {"maker-pe32.exe", "1.0.0.9", "1.0.0.9"},
        {"maker.exe", "1.0.0.9", "1.0.0.9"},
        // Translations 0409/04E4, then 0411/04B0; the 0411 table comes first in the block.
        {"two-translations.exe", " 2.0.1.3 ", "2.0.1.3"},
        {"not-a-pe.html", "", ""},
        {"maker-older.exe", "1.0.0.8", "1.0.0.8"},
        // A Windows program without a version resource has no version, whatever version block
        // it carries as data.
        {"no-version-resource.exe", "", ""},
    };
    for (const auto& c : cases) {
        const QString path = signatureFixture(QString::fromUtf8(c.file));
        EXPECT_EQ(FileVersion::fileVersionString(path), QString::fromUtf8(c.fileVersion)) << c.file;
        EXPECT_EQ(FileVersion::fixedVersionText(path), QString::fromUtf8(c.fixed)) << c.file;
    }
    const std::optional<FileVersion::Info> two = FileVersion::read(signatureFixture(u"two-translations.exe"_s));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->language, 0x0409);
    EXPECT_EQ(two->codePage, 1252);
}
