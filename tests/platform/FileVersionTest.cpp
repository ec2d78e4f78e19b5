// SPDX-License-Identifier: MIT
// The version block: in a Windows program file's resources and embedded in our program file.
#include "platform/FileVersion.h"
#include "platform/VersionBlock.h"

#include "TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

void put16(QByteArray& b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray& b, qsizetype at, quint32 v)
{
    put16(b, at, quint16(v & 0xFFFF));
    put16(b, at + 2, quint16(v >> 16));
}

QByteArray block(quint16 a, quint16 b, quint16 c, quint16 d, const char16_t* text)
{
    const VersionBlock::Bytes bytes = VersionBlock::make(a, b, c, d, text);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A minimal PE32+ image: headers, one ".rsrc" section whose resource tree holds the version
// (type 16, name 1, language 0x0411) and, before it, a decoy block in another section.
QByteArray peImage(const QByteArray& version)
{
    const qsizetype peAt = 0x80, optionalSize = 240, sectionTable = peAt + 24 + optionalSize;
    const qsizetype rsrcRaw = 0x400;
    const quint32 rsrcRva = 0x3000;
    QByteArray image(rsrcRaw, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3C, quint32(peAt));
    image.replace(peAt, 4, QByteArray("PE\0\0", 4));
    put16(image, peAt + 4, 0x8664);
    put16(image, peAt + 6, 1);
    put16(image, peAt + 20, quint16(optionalSize));
    const qsizetype opt = peAt + 24;
    put16(image, opt, 0x20B);
    put32(image, opt + 108, 16);           // number of data directories
    put32(image, opt + 112 + 16, rsrcRva); // resource directory
    put32(image, opt + 112 + 20, 0x200);
    image.replace(sectionTable, 5, ".rsrc");

    QByteArray rsrc(0x60, '\0');
    // Root: one id entry, type 16 -> subdirectory at 0x18.
    put16(rsrc, 14, 1);
    put32(rsrc, 16, 16);
    put32(rsrc, 20, 0x80000000u | 0x18);
    // Names: id 1 -> subdirectory at 0x30.
    put16(rsrc, 0x18 + 14, 1);
    put32(rsrc, 0x18 + 16, 1);
    put32(rsrc, 0x18 + 20, 0x80000000u | 0x30);
    // Languages: 0x0411 -> data entry at 0x48.
    put16(rsrc, 0x30 + 14, 1);
    put32(rsrc, 0x30 + 16, 0x0411);
    put32(rsrc, 0x30 + 20, 0x48);
    put32(rsrc, 0x48, rsrcRva + 0x60);
    put32(rsrc, 0x48 + 4, quint32(version.size()));
    rsrc += version;

    put32(image, sectionTable + 8, quint32(rsrc.size()));
    put32(image, sectionTable + 12, rsrcRva);
    put32(image, sectionTable + 16, quint32(rsrc.size()));
    put32(image, sectionTable + 20, quint32(rsrcRaw));
    // A block of another version in the header area: the resource must win over a scan.
    image.replace(0x200, 512, block(9, 9, 9, 9, u"9.9.9.9"));
    return image + rsrc;
}

} // namespace

TEST(FileVersionTest, ReadsTheVersionResourceOfAPeImage)
{
    TempHome home;
    home.writeFile(QStringLiteral("Calvet.exe"), peImage(block(2, 3, 4, 65535, u" 2.3.4.65535 ")));
    EXPECT_EQ(FileVersion::fixedVersionText(home.file(QStringLiteral("Calvet.exe"))), "2.3.4.65535");
    // The FileVersion text exactly as stored, blanks included.
    EXPECT_EQ(FileVersion::fileVersionString(home.file(QStringLiteral("Calvet.exe"))), " 2.3.4.65535 ");
}

TEST(FileVersionTest, FilesWithoutABlockAndDamagedBlocks)
{
    TempHome home;
    home.writeFile(QStringLiteral("plain"), QByteArray("#!/bin/sh\necho VS_VERSION_INFO\n"));
    EXPECT_EQ(FileVersion::fixedVersionText(home.file(QStringLiteral("plain"))), "");
    EXPECT_EQ(FileVersion::fixedVersionText(home.file(QStringLiteral("missing"))), "");

    QByteArray damaged = block(1, 2, 3, 4, u"1.2.3.4");
    put32(damaged, 40, 0x12345678u); // the signature of the fixed part
    home.writeFile(QStringLiteral("damaged"), QByteArray(64, 'x') + damaged);
    EXPECT_EQ(FileVersion::fixedVersionText(home.file(QStringLiteral("damaged"))), "");

    QByteArray overlong = block(1, 2, 3, 4, u"1.2.3.4");
    put16(overlong, 0, 0xFFFF); // a length beyond the file
    home.writeFile(QStringLiteral("overlong"), overlong.left(200));
    EXPECT_EQ(FileVersion::fixedVersionText(home.file(QStringLiteral("overlong"))), "");

    // Every truncation of a valid block reads as no block, never past the end.
    const QByteArray valid = block(1, 2, 3, 4, u"1.2.3.4");
    const qsizetype length = quint8(valid[0]) | (quint8(valid[1]) << 8);
    ASSERT_TRUE(FileVersion::parseBlock(QByteArrayView(valid).first(length)).has_value());
    for (qsizetype n = 0; n < length; n += 3)
        EXPECT_FALSE(FileVersion::parseBlock(QByteArrayView(valid).first(n)).has_value()) << n;
}

TEST(FileVersionTest, OurProgramFileCarriesTheProjectVersion)
{
    const QString exe = QStringLiteral(TOLVANE_EXE);
    const std::optional<FileVersion::Info> info = FileVersion::read(exe);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(FileVersion::fixedVersionText(exe), "1.0.0.0");
    EXPECT_EQ(info->language, 0x0411);
    EXPECT_EQ(info->codePage, 0x04B0);
    EXPECT_EQ(FileVersion::fileVersionString(exe), "1.0.0.0");
}
