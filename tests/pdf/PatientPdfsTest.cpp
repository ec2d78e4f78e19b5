// SPDX-License-Identifier: MIT
// Tests of the patient-PDF lookup, opening and the readers on top of it, and their command-line forms.
#include "pdf/IsMedicalInstitutionName.h"
#include "pdf/PatientPdfs.h"
#include "pdf/PdfCommands.h"
#include "pdf/PdfDateExtract.h"

#include "PdfTestFiles.h"
#include "RecordingUi.h"
#include "ErrorText.h"
#include "TempHome.h"
#include "core/Settings.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(TOLVANE_SOURCE_DIR "/tests/pdf/fixtures/") + name;
}

// An installation folder with a PDF folder "pdf/" named in user.ini.
class PdfFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = home.path() + u"pdf/"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, folder)), QString());
    }

    void copy(const QString& fixtureName, const QString& name) const
    {
        ASSERT_TRUE(QFile::copy(fixture(fixtureName), folder + name)) << name.toStdString();
    }
    void touch(const QString& name) const
    {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    TempHome home;
    QString folder;
};

} // namespace

TEST(IsMedicalInstitutionName, MarksPharmaciesAndHeadings)
{
    const std::pair<const char16_t*, bool> rows[] = {
        {u"山田内科", true},        {u"北診療所", true},        {u"さくら整形外科", true},
        {u"中央病院", true},        {u"ひかりクリニック", true}, {u"健診センター", true},
        {u"佐藤醫院", true},        {u"みどり薬局", false},     {u"中央病院前薬局", false},
        {u"ABC薬局クリニック", false}, {u"診療所みなみ", false}, {u"診療所", false},
        {u"市役所", false},         {u"", false},
    };
    for (const auto& [text, expected] : rows) {
        const QString t = QString::fromUtf16(text);
        EXPECT_EQ(IsMedicalInstitutionName(t), expected) << t.toStdString();
    }
}

TEST(MatchesPdfMask, WildcardsAndAsciiCase)
{
    const std::tuple<const char16_t*, const char16_t*, bool> rows[] = {
        {u"YZK_0001_123X.pdf", u"YZK*.pdf", true},
        {u"yzk_0001_123X.PDF", u"YZK*.pdf", true},
        {u"YZK.pdf", u"YZK*.pdf", true},
        {u"YZK_1.pdf.pdf", u"YZK*.pdf", true},
        {u"XYZK_1.pdf", u"YZK*.pdf", false},
        {u"YZK_1.pdfx", u"YZK*.pdf", false},
        {u"YZK_1.pd", u"YZK*.pdf", false},
        {u"TKK_1.pdf", u"YZK*.pdf", false},
        {u"ＹＺＫ_1.pdf", u"YZK*.pdf", false}, // full-width letters are other characters
        {u"YZK_1.pdf", u"YZK?1.pdf", true},
    };
    for (const auto& [name, mask, expected] : rows) {
        EXPECT_EQ(MatchesPdfMask(QString::fromUtf16(name), QString::fromUtf16(mask)), expected)
            << QString::fromUtf16(name).toStdString() << " ~ " << QString::fromUtf16(mask).toStdString();
    }
}

TEST_F(PdfFolder, FolderSettingBlankMeansTheInstallationFolder)
{
    for (const QString& value : {QString(), u"  \t"_s}) {
        ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, value)), QString());
        EXPECT_EQ(ResolvePdfFolder(), home.path());
    }
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, u" /srv/pdf/"_s)), QString());
    EXPECT_EQ(ResolvePdfFolder(), u" /srv/pdf/"_s); // used as written once it is not blank

    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, u" "_s)), QString());
    home.writeFile(u"YZK_1_123X.pdf"_s, "x");
    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"123"_s), QStringList{home.path() + u"YZK_1_123X.pdf"_s});
}

TEST_F(PdfFolder, ListsThePatientsFilesOnlyInNameOrder)
{
    for (const QString& name : {u"YZK_0002_123X.pdf"_s, u"YZK_0003_1234X.pdf"_s, u"YZK_0004_123x.pdf"_s,
                                u"yzk_0001_123X.PDF"_s, u"YZK_b_123X.pdf"_s, u"YZK_C_123X.pdf"_s,
                                u"TKK_0001_123X.pdf"_s, u"YZK_0005_0123X.pdf"_s})
        touch(name);
    ASSERT_TRUE(QDir().mkpath(folder + u"sub"_s));
    QFile(folder + u"sub/YZK_0000_123X.pdf"_s).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir().mkpath(folder + u"YZK_0000_123X.pdf"_s)); // a folder, not a file

    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"123"_s),
              QStringList({folder + u"yzk_0001_123X.PDF"_s, folder + u"YZK_0002_123X.pdf"_s,
                           folder + u"YZK_b_123X.pdf"_s, folder + u"YZK_C_123X.pdf"_s}));
    EXPECT_EQ(ListPatientPdfs(u"TKK*.pdf"_s, u"123"_s), QStringList{folder + u"TKK_0001_123X.pdf"_s});
    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"1234"_s), QStringList{folder + u"YZK_0003_1234X.pdf"_s});
    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"12"_s), QStringList());
}

TEST_F(PdfFolder, OpenPatientPdfOpensTheFirstFileOrSaysWhy)
{
    touch(u"YZK_0002_123X.pdf"_s);
    touch(u"YZK_0001_123X.pdf"_s);
    {
        RecordingUi ui;
        OpenPatientPdf(ui, u"123"_s, u"YZK*.pdf"_s, u"該当患者の薬剤PDFが見つかりませんでした。"_s);
        EXPECT_EQ(ui.opened, QStringList{folder + u"YZK_0001_123X.pdf"_s});
        EXPECT_TRUE(ui.messages.isEmpty());
    }
    {
        RecordingUi ui;
        OpenPatientPdf(ui, u"123"_s, QString::fromUtf16(kCheckupPdfMask), QString::fromUtf16(kCheckupPdfNotFound));
        EXPECT_TRUE(ui.opened.isEmpty());
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Information);
        EXPECT_EQ(ui.messages[0].text, u"該当患者の特定健診PDFが見つかりませんでした。"_s);
    }
    {
        RecordingUi ui;
        OpenPatientPdf(ui, u" \t"_s, u"YZK*.pdf"_s, QString::fromUtf16(kDrugInfoPdfNotFound));
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Warning);
        EXPECT_EQ(ui.messages[0].text, u"患者を選択してください。"_s);
        EXPECT_EQ(ui.messages[0].buttons, Ui::Buttons::Ok);
    }
    {
        // Without the PDF folder the buttons say nothing, even with no patient selected.
        ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, home.path() + u"gone/"_s)), QString());
        RecordingUi ui;
        OpenPatientPdf(ui, QString(), u"YZK*.pdf"_s, QString::fromUtf16(kDrugInfoPdfNotFound));
        OpenPatientPdf(ui, u"123"_s, u"YZK*.pdf"_s, QString::fromUtf16(kDrugInfoPdfNotFound));
        EXPECT_TRUE(ui.messages.isEmpty());
        EXPECT_TRUE(ui.opened.isEmpty());
    }
}

namespace {

const QStringList kHistoryEntries = {
    u"さくら総合病院=2024-05"_s, u"さくら総合病院=2024-03"_s, u"山田内科クリニック=2024-01"_s,
    u"みどり薬局=2024-02"_s, u"北診療所=2023-12"_s,
};

} // namespace

TEST_F(PdfFolder, ConsultationHistoryComesFromTheFirstFileNamingThePatient)
{
    // The first file in listing order is someone else's document filed under this ID.
    copy(u"checkup.pdf"_s, u"YZK_0001_123X.pdf"_s);
    copy(u"history_tj_literal.pdf"_s, u"YZK_0002_123X.pdf"_s);
    copy(u"history_tj_hex.pdf"_s, u"YZK_0003_123X.pdf"_s);

    QStringList months{u"北診療所=2023-12"_s}; // already known from the medical information
    EXPECT_EQ(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), {}, months), QString());
    EXPECT_EQ(months, QStringList({u"北診療所=2023-12"_s, u"さくら総合病院=2024-05"_s, u"さくら総合病院=2024-03"_s,
                                   u"山田内科クリニック=2024-01"_s}));

    QStringList expectedLog{u"PDF患者名一致: YZK_0002_123X.pdf"_s, u"PDF抽出件数: 5"_s};
    for (const QString& entry : kHistoryEntries)
        expectedLog.append(u"PDF: "_s + entry);
    EXPECT_EQ(home.logMessages(), expectedLog);

    // The button still opens the first file.
    RecordingUi ui;
    OpenPatientPdf(ui, u"123"_s, u"YZK*.pdf"_s, QString::fromUtf16(kDrugInfoPdfNotFound));
    EXPECT_EQ(ui.opened, QStringList{folder + u"YZK_0001_123X.pdf"_s});
}

TEST_F(PdfFolder, ConsultationHistoryNothingWithoutNameFolderOrPatient)
{
    copy(u"history_tj_literal.pdf"_s, u"YZK_0001_123X.pdf"_s);
    const std::tuple<const char*, QString, QString> rows[] = {
        {"name not in the text", u"123"_s, u"鈴木　一郎"_s},
        {"empty name never matches", u"123"_s, QString()},
        {"no patient", u"  "_s, u"山田　花子"_s},
        {"no file of the patient", u"12"_s, u"山田　花子"_s},
    };
    for (const auto& [what, id, name] : rows) {
        SCOPED_TRACE(what);
        QStringList months;
        EXPECT_EQ(CollectPdfConsultationHistory(id, name, QString(), {}, months), QString());
        EXPECT_TRUE(months.isEmpty());
    }
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, home.path() + u"gone/"_s)), QString());
    QStringList months;
    EXPECT_EQ(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), {}, months), QString());
    EXPECT_TRUE(months.isEmpty());
    EXPECT_TRUE(home.logMessages().isEmpty());
}

TEST_F(PdfFolder, ConsultationHistoryDropsTheClinicItselfOnlyWithItsCode)
{
    copy(u"history_tj_literal.pdf"_s, u"YZK_0001_123X.pdf"_s);
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"KIKANNAME"_s, u"さくら総合"_s)), QString());
    TPrescription own;
    own.InstitutionCd = u"1312345678"_s;
    own.InstitutionName = u"北診療所"_s;
    TPrescription ownWithoutName;
    ownWithoutName.InstitutionCd = u"1312345678"_s;
    TPrescription other;
    other.InstitutionCd = u"1319999999"_s;
    other.InstitutionName = u"山田内科クリニック"_s;
    const QList<TPrescription> prescriptions{ownWithoutName, other, own};

    QStringList withoutCode;
    EXPECT_EQ(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), prescriptions, withoutCode), QString());
    EXPECT_EQ(withoutCode, QStringList({u"さくら総合病院=2024-05"_s, u"さくら総合病院=2024-03"_s,
                                        u"山田内科クリニック=2024-01"_s, u"北診療所=2023-12"_s}));

    QStringList withCode;
    EXPECT_EQ(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, u"2345678"_s, prescriptions, withCode), QString());
    EXPECT_EQ(withCode, QStringList{u"山田内科クリニック=2024-01"_s});
}

TEST_F(PdfFolder, UnreadableFileStopsWithItsErrorInsteadOfEndingTheProgram)
{
    ASSERT_TRUE(makeUnreadableFile(folder + u"YZK_0001_123X.pdf"_s));
    copy(u"history_tj_literal.pdf"_s, u"YZK_0002_123X.pdf"_s);
    QStringList months;
    const QString error = CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), {}, months);
    EXPECT_TRUE(error.contains(u"YZK_0001_123X.pdf"_s)) << error.toStdString();
    EXPECT_TRUE(months.isEmpty());

    ASSERT_TRUE(makeUnreadableFile(folder + u"TKK_0001_123X.pdf"_s));
    const CheckupMonthResult month = CheckupMonthFromPdf(u"123"_s);
    EXPECT_FALSE(month.found);
    EXPECT_TRUE(month.error.contains(u"TKK_0001_123X.pdf"_s)) << month.error.toStdString();
}

TEST_F(PdfFolder, CheckupMonthFromTextOrFromTheFilesModification)
{
    copy(u"checkup.pdf"_s, u"TKK_0001_123X.pdf"_s);
    copy(u"styles.pdf"_s, u"TKK_0001_77X.pdf"_s); // text without any date
    {
        QFile f(folder + u"TKK_0001_77X.pdf"_s);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    touch(u"TKK_0001_88X.pdf"_s); // empty file: no text either

    const CheckupMonthResult fromText = CheckupMonthFromPdf(u"123"_s);
    EXPECT_TRUE(fromText.found);
    EXPECT_EQ(fromText.month, u"2023-11"_s);
    const CheckupMonthResult fromTime = CheckupMonthFromPdf(u"77"_s);
    EXPECT_TRUE(fromTime.found);
    EXPECT_EQ(fromTime.month, u"2024-05"_s);
    EXPECT_EQ(CheckupMonthFromPdf(u"88"_s).month, QDate::currentDate().toString(u"yyyy-MM"_s));

    EXPECT_FALSE(CheckupMonthFromPdf(u"99"_s).found);
    EXPECT_FALSE(CheckupMonthFromPdf(u" "_s).found);
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, home.path() + u"gone/"_s)), QString());
    EXPECT_FALSE(CheckupMonthFromPdf(u"123"_s).found);
}

// ---- Command-line forms ---------------------------------------------------------------------

namespace {

struct CommandRun {
    int status;
    QString out;
    QString err;
};

template <typename F>
CommandRun capture(F command)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int status = command(o, e);
    o.flush();
    e.flush();
    return {status, out, err};
}

} // namespace

TEST(PdfCommands, FileCommandsPrintTheReadersResults)
{
    const QString history = fixture(u"history_tj_literal.pdf"_s);
    const CommandRun h = capture([&](QTextStream& o, QTextStream& e) { return runPdfHistory(history, o, e); });
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, kHistoryEntries.join(u'\n') + u'\n');
    EXPECT_EQ(h.err, QString());

    const CommandRun m = capture([&](QTextStream& o, QTextStream& e) { return runPdfMonth(fixture(u"checkup.pdf"_s), o, e); });
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.out, u"2023-11\n"_s);

    const CommandRun t = capture([&](QTextStream& o, QTextStream& e) { return runPdfText(history, o, e); });
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.out.startsWith(u"薬剤情報提供書氏名：山田　花子受診歴・服薬歴受診歴さくら総合病院"_s)) << t.out.toStdString();
    EXPECT_TRUE(t.out.endsWith(u"診療年月日は調剤日です\n"_s)) << t.out.toStdString();
}

// A long text goes to the stream's device a block at a time; the bytes must be those the stream
// writes for the whole text and its line end: a surrogate pair split by a block boundary
// joined, an unpaired one at the end replaced, and what the stream held before written first.
TEST(PdfCommands, LongTextIsWrittenAsOneUtf8Line)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray cmap = "beginbfchar\n<0001> <3042>\n<0002> <D83D>\n<0003> <DE00>\nendbfchar\n";
    const QByteArray shown = QByteArray("0001").repeated(16383) + "00020003" + QByteArray("0001").repeated(100) + "0002";
    const QString path = dir.filePath(u"long.pdf"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdfOf({cmap, "<" + shown + "> Tj\n"}));
    file.close();
    const QString text = QString(16383, u'あ') + u"\U0001F600"_s + QString(100, u'あ') + QChar(0xD83D);
    ASSERT_EQ(ExtractPdfText(path).text, text);

    QByteArray written;
    QBuffer device(&written);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    QTextStream out(&device);
    QString errors;
    QTextStream err(&errors);
    out << "head\n";
    EXPECT_EQ(runPdfText(path, out, err), 0);
    EXPECT_EQ(errors, QString());
    // What the stream itself writes (an unpaired surrogate becomes U+FFFD there, unlike toUtf8).
    QByteArray expected;
    QBuffer reference(&expected);
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    QTextStream whole(&reference);
    whole << "head\n" << text << '\n';
    whole.flush();
    EXPECT_TRUE(expected.endsWith("\xEF\xBF\xBD\n"));
    EXPECT_EQ(written, expected);
}

TEST(PdfCommands, MissingFilePrintsNothingUnreadableFileFails)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"none.pdf"_s);
    const QString unreadable = unreadableFile(dir);
    using Command = int (*)(const QString&, QTextStream&, QTextStream&);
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

TEST_F(PdfFolder, PdfsCommandListsDrugInformationThenCheckupFiles)
{
    touch(u"TKK_0001_123X.pdf"_s);
    touch(u"YZK_0002_123X.pdf"_s);
    touch(u"YZK_0001_123X.pdf"_s);
    const auto pdfs = [](const QString& id, const QString& kind) {
        return capture([&](QTextStream& o, QTextStream& e) { return runPdfs(id, kind, o, e); });
    };
    const CommandRun all = pdfs(u"123"_s, QString());
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, folder + u"YZK_0001_123X.pdf\n"_s + folder + u"YZK_0002_123X.pdf\n"_s + folder
                           + u"TKK_0001_123X.pdf\n"_s);
    EXPECT_EQ(pdfs(u"123"_s, u"T"_s).out, folder + u"TKK_0001_123X.pdf\n"_s);
    EXPECT_EQ(pdfs(u"123"_s, u"y"_s).out, folder + u"YZK_0001_123X.pdf\n"_s + folder + u"YZK_0002_123X.pdf\n"_s);
    const CommandRun none = pdfs(u"9"_s, QString());
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, QString());
    EXPECT_EQ(pdfs(u"123"_s, u"Z"_s).status, 2);
    EXPECT_EQ(pdfs(u" "_s, QString()).status, 2);

    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, home.path() + u"gone/"_s)), QString());
    const CommandRun gone = pdfs(u"123"_s, QString());
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(gone.err.contains(u"gone"_s));
}
