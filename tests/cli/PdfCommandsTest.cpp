// SPDX-License-Identifier: MIT
// The PDF commands of the command line: pdf-text, pdf-month, pdf-history and pdfs.
#include "cli/PdfCommands.h"

#include "core/Settings.h"
#include "pdf/PdfTextReader.h"

#include "CommandRun.h"
#include "ErrorText.h"
#include "PdfTestFiles.h"
#include "TempHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PdfCommands, FileCommandsPrintTheReadersResults)
{
    const QString history = pdfFixture(u"history_tj_literal.pdf"_s);
    const CommandRun h = capture([&](QTextStream& o, QTextStream& e) { return runPdfHistory(history, o, e); });
    EXPECT_EQ(h.status, 0);
    // Entries come one to a line, and the last one is ended by a line feed too.
    EXPECT_EQ(h.out, historyFixtureEntries().join(u'\n') + u'\n');
    EXPECT_EQ(h.err, QString());

    const CommandRun m =
        capture([&](QTextStream& o, QTextStream& e) { return runPdfMonth(pdfFixture(u"checkup.pdf"_s), o, e); });
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.out, u"2023-11\n"_s);

    const CommandRun t = capture([&](QTextStream& o, QTextStream& e) { return runPdfText(history, o, e); });
    EXPECT_EQ(t.status, 0);
    // Only the two ends of the text are compared. The start shows that the reader's pieces are
    // printed run together, with no separator between title, name and headings.
    EXPECT_TRUE(t.out.startsWith(u"薬剤情報提供書氏名：山田　花子受診歴・服薬歴受診歴さくら総合病院"_s))
        << t.out.toStdString();
    EXPECT_TRUE(t.out.endsWith(u"診療年月日は調剤日です\n"_s)) << t.out.toStdString();
}

// A long text goes to the stream's device a block at a time; the bytes must be those the stream
// writes for the whole text and its line end: a surrogate pair split by a block boundary
// joined, an unpaired one at the end replaced, and what the stream held before written first.
TEST(PdfCommands, LongTextIsWrittenAsOneUtf8Line)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Code 0001 maps to one ordinary character, while 0002 and 0003 map to the high and low halves
    // of a surrogate pair, which together make U+1F600.
    const QByteArray cmap = "beginbfchar\n<0001> <3042>\n<0002> <D83D>\n<0003> <DE00>\nendbfchar\n";
    // After 16383 ordinary characters the pair takes UTF-16 positions 16383 and 16384 counted from
    // zero, so a block of 16384 units would end between its halves. A further 100 characters and a
    // lone high half bring the text to 16486 units.
    const QByteArray shown =
        QByteArray("0001").repeated(16383) + "00020003" + QByteArray("0001").repeated(100) + "0002";
    const QString path = dir.filePath(u"long.pdf"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdfOf({cmap, "<" + shown + "> Tj\n"}));
    // Closing writes out what QFile still buffers, so the reader below sees the complete PDF.
    file.close();
    const QString text = QString(16383, u'あ') + u"\U0001F600"_s + QString(100, u'あ') + QChar(0xD83D);
    // Checking the reader's result first means that a mismatch in the bytes further down points to
    // the writing and not to the extraction.
    ASSERT_EQ(readingText(ExtractPdfText(path)), text);

    QByteArray written;
    QBuffer device(&written);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    QTextStream out(&device);
    QString errors;
    QTextStream err(&errors);
    // This is not flushed, so it may still sit in the stream's buffer when the command starts.
    // Bytes sent straight to the device before that buffer is emptied would land ahead of it.
    out << "head\n";
    EXPECT_EQ(runPdfText(path, out, err), 0);
    EXPECT_EQ(errors, QString());
    // What the stream itself writes (an unpaired surrogate becomes U+FFFD there, unlike toUtf8).
    QByteArray expected;
    QBuffer reference(&expected);
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    QTextStream whole(&reference);
    whole << "head\n" << text << '\n';
    // Without the flush the end of the reference text could stay in the stream's buffer and be
    // absent from the expected bytes.
    whole.flush();
    // Makes sure the reference itself ends in the replacement character's three UTF-8 bytes and
    // the line feed, so the comparison below does cover the unpaired half.
    EXPECT_TRUE(expected.endsWith("\xEF\xBF\xBD\n"));
    // The test never flushes out, so this also requires the command to have passed everything to
    // the device by the time it returns.
    EXPECT_EQ(written, expected);
}

TEST(PdfCommands, MissingFilePrintsNothingUnreadableFileFails)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"none.pdf"_s);
    const QString unreadable = unreadableFile(dir);
    using Command = int (*)(const QString&, QTextStream&, QTextStream&);
    // The three commands share one signature, so a single loop holds them to the same rule: a
    // missing file is an empty success, while a file that exists but cannot be read gives status 1
    // and an error with its name.
    for (Command command : {Command(runPdfText), Command(runPdfMonth), Command(runPdfHistory)}) {
        const CommandRun gone = capture([&](QTextStream& o, QTextStream& e) { return command(missing, o, e); });
        EXPECT_EQ(gone.status, 0);
        EXPECT_EQ(gone.out, QString());
        EXPECT_EQ(gone.err, QString());
        const CommandRun locked = capture([&](QTextStream& o, QTextStream& e) { return command(unreadable, o, e); });
        EXPECT_EQ(locked.status, 1);
        EXPECT_EQ(locked.out, QString());
        EXPECT_TRUE(locked.err.contains(QFileInfo(unreadable).fileName())) << locked.err.toStdString();
    }
}

TEST(PdfCommands, PdfsListsDrugInformationThenCheckupFiles)
{
    TempHome home;
    // The folder keeps its trailing slash because the expected lines are built by putting the file
    // name directly after it.
    const QString folder = home.path() + u"pdf/"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, folder)), QString());
    // The files are created in an order that differs from the expected listing, so creation order
    // cannot make the test pass by accident. They are empty, as the listing must work without any
    // PDF content.
    for (const QString& name : {u"TKK_0001_123X.pdf"_s, u"YZK_0002_123X.pdf"_s, u"YZK_0001_123X.pdf"_s})
        home.writeFile(u"pdf/"_s + name, QByteArray());
    const auto pdfs = [](const QString& id, const QString& kind) {
        return capture([&](QTextStream& o, QTextStream& e) { return runPdfs(id, kind, o, e); });
    };
    // An empty kind lists both groups, YZK before TKK, with the lower number first among the YZK
    // files.
    const CommandRun all = pdfs(u"123"_s, QString());
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out,
              folder + u"YZK_0001_123X.pdf\n"_s + folder + u"YZK_0002_123X.pdf\n"_s + folder
                  + u"TKK_0001_123X.pdf\n"_s);
    EXPECT_EQ(pdfs(u"123"_s, u"T"_s).out, folder + u"TKK_0001_123X.pdf\n"_s);
    // The kind is accepted in lower case as well.
    EXPECT_EQ(pdfs(u"123"_s, u"y"_s).out, folder + u"YZK_0001_123X.pdf\n"_s + folder + u"YZK_0002_123X.pdf\n"_s);
    // A patient without files is a success with no output, not an error.
    const CommandRun none = pdfs(u"9"_s, QString());
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, QString());
    // An unknown kind or a blank patient ID gives status 2, which keeps wrong arguments apart from
    // the status 1 of a folder that cannot be listed.
    EXPECT_EQ(pdfs(u"123"_s, u"Z"_s).status, 2);
    EXPECT_EQ(pdfs(u" "_s, QString()).status, 2);

    // This folder is never created. Unlike a patient without files, it must make the command fail
    // and name the folder in the error.
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, home.path() + u"gone/"_s)), QString());
    const CommandRun gone = pdfs(u"123"_s, QString());
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(gone.err.contains(u"gone"_s));
}
