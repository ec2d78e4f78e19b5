// SPDX-License-Identifier: MIT
// What the updater's tests share: a recording window view, program-file fixtures, the log.
#include "UpdaterTestSupport.h"

#include "core/IniFile.h"
#include "core/Settings.h"
#include "platform/VersionBlock.h"

#include <QFile>
#include <QRegularExpression>

// Builds the updater tests' fixtures and turns what a run leaves behind into values that are easy
// to compare. programFile makes the bytes of a program with a version block, and makerVerifier
// accepts those that begin with kMakerSigned. UpdaterSiteTest::SetUp starts the site and stores
// its address in the settings, which has to happen before create() calls FormCreate.
QByteArray programFile(const QString& fileVersion, const QByteArray& lead, qint64 padTo)
{
    QByteArray bytes = lead;
    // Brings the version block to a 4-byte boundary by adding one to four zeros: the 15 bytes of
    // kMakerSigned get one, an empty lead gets four.
    bytes += QByteArray("\0\0\0\0", 4 - int(bytes.size() % 4));
    const QStringList parts = fileVersion.split(QLatin1Char('.'));
    // A missing or non-numeric part counts as 0, so "1.2" becomes 1, 2, 0, 0.
    const auto part = [&parts](int i) { return static_cast<std::uint16_t>(parts.value(i).trimmed().toUInt()); };
    const VersionBlock::Bytes block =
        VersionBlock::make(part(0), part(1), part(2), part(3), reinterpret_cast<const char16_t*>(fileVersion.utf16()));
    bytes.append(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    bytes += "program body";
    if (padTo > bytes.size())
        bytes.append(QByteArray(padTo - bytes.size(), '\0'));
    return bytes;
}

Result<VerifiedSigner> makerVerifier(QByteArrayView file)
{
    if (!file.startsWith(QByteArrayView(kMakerSigned)))
        return Error{ErrorKind::Refused, 0, QStringLiteral("署名がありません")};
    return VerifiedSigner{QStringLiteral("CN=Maker Test,O=Maker"),
                          QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567")};
}

QStringList logLines(const TempHome& home, const QString& name)
{
    // Anchored at the line's start, so a time inside the message text stays. The hour may have one
    // or two digits.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2} "));
    QStringList lines;
    const QString text = QString::fromUtf8(home.readFile(name));
    for (QString line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines.append(line.remove(stamp));
    return lines;
}

QString iniValue(const QString& folder, const QString& section, const QString& key)
{
    return ReadIniValueIn(folder, section, key, QStringLiteral("<none>"));
}

void UpdaterSiteTest::SetUp()
{
    ASSERT_TRUE(site.start());
    setIni(QStringLiteral("UPDATE"), QStringLiteral("SITE"), site.site());
    run.setWait([this](int milliseconds) { waits.append(milliseconds); });
    // A fixed 10 GiB, so the result does not depend on the disk of the test machine.
    run.setFreeSpace([](const QString&) { return qint64(10) * 1024 * 1024 * 1024; });
    run.setVerifier(makerVerifier);
}

void UpdaterSiteTest::create(const QStringList& arguments)
{
    run.FormCreate(arguments);
}

void UpdaterSiteTest::setIni(const QString& section, const QString& key, const QString& value)
{
    ASSERT_TRUE(WriteIniValue(section, key, value).ok());
}

QStringList UpdaterSiteTest::siteRequests()
{
    QStringList requests;
    for (const QString& line : site.requests()) {
        if (!line.contains(QLatin1String("/__site/")))
            requests.append(line);
    }
    return requests;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool requested(const QStringList& requests, const QString& method, const QString& file)
{
    for (const QString& line : requests) {
        // The added space makes the method match as a whole word, while the file may stand
        // anywhere in the line: "Setup.exe" finds "/data/Setup.exe".
        if (line.startsWith(method + QLatin1Char(' ')) && line.contains(file))
            return true;
    }
    return false;
}

bool UpdaterSiteTest::runEndsInError()
{
    const qsizetype before = ui.messages.size();
    run.Button2Click();
    // The size is compared first, which also guarantees that last() has an element to return.
    return ui.messages.size() == before + 1 && ui.messages.last().kind == Ui::MessageKind::Error;
}
