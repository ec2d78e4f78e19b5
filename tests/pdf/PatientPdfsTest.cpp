// SPDX-License-Identifier: MIT
// Tests of the patient-PDF lookup, opening and the readers on top of it.
#include "pdf/PatientPdfs.h"
#include "druginfo/PatientPdfActions.h"
#include "pdf/IsMedicalInstitutionName.h"

#include "ErrorText.h"
#include "PdfTestFiles.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "core/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An installation folder with a PDF folder "pdf/" named in user.ini.
class PdfFolder : public ::testing::Test {
protected:
    // Runs before each test body. The folder ends in a slash because the tests and their expected
    // paths join it to a file name by plain concatenation.
    void SetUp() override
    {
        folder = home.path() + u"pdf/"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        // An empty error text stands for success. A failed assertion in SetUp keeps the test body
        // from running, so a test doesn't go on with a setting that was not written.
        ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, folder)), QString());
    }

    // ASSERT_TRUE returns only from this helper when it fails. The test body then goes on, already
    // marked as failed.
    void copy(const QString& fixtureName, const QString& name) const
    {
        // QFile::copy doesn't overwrite: a name already present in the folder makes the copy fail.
        ASSERT_TRUE(QFile::copy(pdfFixture(fixtureName), folder + name)) << name.toStdString();
    }
    // Leaves a file of zero bytes, enough where just the name counts. An existing file of that
    // name would be emptied.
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
    // The ending decides, but a pharmacy word anywhere overrules it: 中央病院前薬局 contains 病院 and
    // ABC薬局クリニック ends like a clinic, yet both are rejected. 北診療所 passes, while 診療所 alone and
    // 診療所みなみ, where the word comes first, don't.
    const std::pair<const char16_t*, bool> rows[] = {
        {u"山田内科", true},         {u"北診療所", true},
        {u"さくら整形外科", true},   {u"中央病院", true},
        {u"ひかりクリニック", true}, {u"健診センター", true},
        {u"佐藤醫院", true},         {u"みどり薬局", false},
        {u"中央病院前薬局", false},  {u"ABC薬局クリニック", false},
        {u"診療所みなみ", false},    {u"診療所", false},
        {u"市役所", false},          {u"", false},
    };
    for (const auto& [text, expected] : rows) {
        const QString t = QString::fromUtf16(text);
        EXPECT_EQ(IsMedicalInstitutionName(t), expected) << t.toStdString();
    }
}

TEST(MatchesPdfMask, WildcardsAndAsciiCase)
{
    // The mask has to cover the whole name. In "YZK_1.pdf.pdf" the star takes "_1.pdf", in
    // "YZK.pdf" it takes nothing, and "YZK_1.pdfx" fails on the character left over. A question
    // mark stands for one character, here the underscore.
    const std::tuple<const char16_t*, const char16_t*, bool> rows[] = {
        {u"YZK_0001_123X.pdf", u"YZK*.pdf", true}, {u"yzk_0001_123X.PDF", u"YZK*.pdf", true},
        {u"YZK.pdf", u"YZK*.pdf", true},           {u"YZK_1.pdf.pdf", u"YZK*.pdf", true},
        {u"XYZK_1.pdf", u"YZK*.pdf", false},       {u"YZK_1.pdfx", u"YZK*.pdf", false},
        {u"YZK_1.pd", u"YZK*.pdf", false},         {u"TKK_1.pdf", u"YZK*.pdf", false},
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
    // A null value and one of mere blanks and tabs count alike as not set.
    for (const QString& value : {QString(), u"  \t"_s}) {
        ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, value)), QString());
        EXPECT_EQ(ResolvePdfFolder(), home.path());
    }
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, u" /srv/pdf/"_s)), QString());
    EXPECT_EQ(ResolvePdfFolder(), u" /srv/pdf/"_s); // used as written once it is not blank

    // The listing must follow the same fallback: the file lies directly in the installation
    // folder, not in "pdf/", and is still found.
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, u" "_s)), QString());
    home.writeFile(u"YZK_1_123X.pdf"_s, "x");
    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"123"_s), QStringList{home.path() + u"YZK_1_123X.pdf"_s});
}

TEST_F(PdfFolder, ListsThePatientsFilesOnlyInNameOrder)
{
    // Only the names with exactly "_123X" before the extension belong to patient 123. "_1234X" and
    // "_0123X" carry other IDs, and "_123x" fails because this part is compared with case, unlike
    // the mask, which accepts "yzk" and ".PDF".
    for (const QString& name :
         {u"YZK_0002_123X.pdf"_s, u"YZK_0003_1234X.pdf"_s, u"YZK_0004_123x.pdf"_s, u"yzk_0001_123X.PDF"_s,
          u"YZK_b_123X.pdf"_s, u"YZK_C_123X.pdf"_s, u"TKK_0001_123X.pdf"_s, u"YZK_0005_0123X.pdf"_s})
        touch(name);
    // The search doesn't go down into subfolders. The file there would sort first if it were
    // listed.
    ASSERT_TRUE(QDir().mkpath(folder + u"sub"_s));
    QFile(folder + u"sub/YZK_0000_123X.pdf"_s).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir().mkpath(folder + u"YZK_0000_123X.pdf"_s)); // a folder, not a file

    // The order ignores case. By character code "YZK_C" would come before "YZK_b", and "yzk_0001"
    // would come last.
    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"123"_s),
              QStringList({folder + u"yzk_0001_123X.PDF"_s, folder + u"YZK_0002_123X.pdf"_s,
                           folder + u"YZK_b_123X.pdf"_s, folder + u"YZK_C_123X.pdf"_s}));
    EXPECT_EQ(ListPatientPdfs(u"TKK*.pdf"_s, u"123"_s), QStringList{folder + u"TKK_0001_123X.pdf"_s});
    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"1234"_s), QStringList{folder + u"YZK_0003_1234X.pdf"_s});
    // "12" is the beginning of both 123 and 1234, but an ID has to match whole.
    EXPECT_EQ(ListPatientPdfs(u"YZK*.pdf"_s, u"12"_s), QStringList());
}

TEST_F(PdfFolder, OpenPatientPdfOpensTheFirstFileOrSaysWhy)
{
    // Created in the reverse of name order, so that creation order can't pass for the sorting that
    // makes 0001 the first file.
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
        // No file for a selected patient is plain information with the caller's text. A blank ID,
        // tested next, gives a warning with a text of its own.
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
        // The folder is checked before the patient. In the other order the null ID would bring up
        // the warning to select a patient.
        OpenPatientPdf(ui, QString(), u"YZK*.pdf"_s, QString::fromUtf16(kDrugInfoPdfNotFound));
        OpenPatientPdf(ui, u"123"_s, u"YZK*.pdf"_s, QString::fromUtf16(kDrugInfoPdfNotFound));
        EXPECT_TRUE(ui.messages.isEmpty());
        EXPECT_TRUE(ui.opened.isEmpty());
    }
}

TEST_F(PdfFolder, ConsultationHistoryComesFromTheFirstFileNamingThePatient)
{
    // The first file in listing order is someone else's document filed under this ID.
    copy(u"checkup.pdf"_s, u"YZK_0001_123X.pdf"_s);
    // Both this file and the next hold a consultation history. Reading ends at the first that
    // names the patient, so the third file leaves no trace in the months or the log.
    copy(u"history_tj_literal.pdf"_s, u"YZK_0002_123X.pdf"_s);
    copy(u"history_tj_hex.pdf"_s, u"YZK_0003_123X.pdf"_s);

    // The list is both input and output: known entries keep their place, new ones are appended,
    // and 北診療所=2023-12, which the PDF holds too, isn't added a second time.
    QStringList months{u"北診療所=2023-12"_s}; // already known from the medical information
    EXPECT_EQ(errorText(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), {}, months)), QString());
    EXPECT_EQ(months,
              QStringList({u"北診療所=2023-12"_s, u"さくら総合病院=2024-05"_s, u"さくら総合病院=2024-03"_s,
                           u"山田内科クリニック=2024-01"_s}));

    // The log names just the matching file, not the one passed over before it. Its count of 5
    // covers the extracted entries before known ones are left out, so it is higher than the three
    // months added.
    QStringList expectedLog{u"PDF患者名一致: YZK_0002_123X.pdf"_s, u"PDF抽出件数: 5"_s};
    for (const QString& entry : historyFixtureEntries())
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
    // Each row is an ordinary outcome, not a failure: the error text stays empty and the list
    // untouched. The empty name needs its own rule, since an empty string is contained in every
    // text.
    const std::tuple<const char*, QString, QString> rows[] = {
        {"name not in the text", u"123"_s, u"鈴木　一郎"_s},
        {"empty name never matches", u"123"_s, QString()},
        {"no patient", u"  "_s, u"山田　花子"_s},
        {"no file of the patient", u"12"_s, u"山田　花子"_s},
    };
    for (const auto& [what, id, name] : rows) {
        SCOPED_TRACE(what);
        QStringList months;
        EXPECT_EQ(errorText(CollectPdfConsultationHistory(id, name, QString(), {}, months)), QString());
        EXPECT_TRUE(months.isEmpty());
    }
    // A missing folder gives no error either, even for a patient and name that matched a file
    // before.
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, home.path() + u"gone/"_s)), QString());
    QStringList months;
    EXPECT_EQ(errorText(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), {}, months)), QString());
    EXPECT_TRUE(months.isEmpty());
    // Covers all the calls above: nothing is logged unless a file names the patient.
    EXPECT_TRUE(home.logMessages().isEmpty());
}

TEST_F(PdfFolder, ConsultationHistoryDropsTheClinicItselfOnlyWithItsCode)
{
    copy(u"history_tj_literal.pdf"_s, u"YZK_0001_123X.pdf"_s);
    // The setting holds just the beginning of さくら総合病院, so the own clinic is recognised by part of
    // its name.
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"KIKANNAME"_s, u"さくら総合"_s)), QString());
    // The clinic's code passed below, 2345678, is the last seven digits of 1312345678, which is
    // how this prescription is known as the clinic's own. 1319999999 doesn't end that way, so
    // 山田内科クリニック stays in the history.
    TPrescription own;
    own.InstitutionCd = u"1312345678"_s;
    own.InstitutionName = u"北診療所"_s;
    TPrescription ownWithoutName;
    ownWithoutName.InstitutionCd = u"1312345678"_s;
    TPrescription other;
    other.InstitutionCd = u"1319999999"_s;
    other.InstitutionName = u"山田内科クリニック"_s;
    // The own prescription without a name comes first on purpose. It must neither end the search
    // for the clinic's name nor act as an empty name that matches every entry.
    const QList<TPrescription> prescriptions{ownWithoutName, other, own};

    // Without a code nothing is dropped, although KIKANNAME is set and a prescription bears the
    // clinic's name.
    QStringList withoutCode;
    EXPECT_EQ(
        errorText(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), prescriptions, withoutCode)),
        QString());
    EXPECT_EQ(withoutCode,
              QStringList({u"さくら総合病院=2024-05"_s, u"さくら総合病院=2024-03"_s, u"山田内科クリニック=2024-01"_s,
                           u"北診療所=2023-12"_s}));

    // With the code both names take effect: さくら総合病院 goes by the setting and 北診療所 by the
    // prescription.
    QStringList withCode;
    EXPECT_EQ(
        errorText(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, u"2345678"_s, prescriptions, withCode)),
        QString());
    EXPECT_EQ(withCode, QStringList{u"山田内科クリニック=2024-01"_s});
}

TEST_F(PdfFolder, UnreadableFileStopsWithItsErrorInsteadOfEndingTheProgram)
{
    ASSERT_TRUE(makeUnreadableFile(folder + u"YZK_0001_123X.pdf"_s));
    // This file would match the patient, so the empty list below shows that reading stopped at the
    // first file instead of moving on.
    copy(u"history_tj_literal.pdf"_s, u"YZK_0002_123X.pdf"_s);
    QStringList months;
    const QString error = errorText(CollectPdfConsultationHistory(u"123"_s, u"山田　花子"_s, QString(), {}, months));
    EXPECT_TRUE(error.contains(u"YZK_0001_123X.pdf"_s)) << error.toStdString();
    EXPECT_TRUE(months.isEmpty());

    // The checkup lookup uses the TKK files and must report its unreadable file in the same way,
    // as an error and not as "not found".
    ASSERT_TRUE(makeUnreadableFile(folder + u"TKK_0001_123X.pdf"_s));
    const Result<CheckupMonth> month = CheckupMonthFromPdf(u"123"_s);
    ASSERT_FALSE(month.ok());
    EXPECT_TRUE(month.error().message.contains(u"TKK_0001_123X.pdf"_s)) << month.error().message.toStdString();
}

TEST_F(PdfFolder, CheckupMonthFromTextOrFromTheFilesModification)
{
    copy(u"checkup.pdf"_s, u"TKK_0001_123X.pdf"_s);
    copy(u"styles.pdf"_s, u"TKK_0001_77X.pdf"_s); // text without any date
    {
        QFile f(folder + u"TKK_0001_77X.pdf"_s);
        // Qt sets a file time only on an open file. ReadWrite keeps the content, whereas WriteOnly
        // would empty the file and lose the case of text without a date.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    touch(u"TKK_0001_88X.pdf"_s); // empty file: no text either
    {
        // A set time, not the moment of the touch: a month read apart from the lookup could
        // turn over in between.
        QFile f(folder + u"TKK_0001_88X.pdf"_s);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is local. In a zone five hours behind UTC this moment is already 04:00 on 1
        // January in UTC, so a month taken in UTC would read 2023-01.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2022, 12, 31), QTime(23, 0)), QFileDevice::FileModificationTime));
    }

    // The text wins over the file time: the copy was made just now, yet the month is the one
    // written in the document.
    const CheckupMonth fromText = CheckupMonthFromPdf(u"123"_s).valueOr({});
    EXPECT_TRUE(fromText.found);
    EXPECT_EQ(fromText.month, u"2023-11"_s);
    const CheckupMonth fromTime = CheckupMonthFromPdf(u"77"_s).valueOr({});
    EXPECT_TRUE(fromTime.found);
    EXPECT_EQ(fromTime.month, u"2024-05"_s);
    EXPECT_EQ(CheckupMonthFromPdf(u"88"_s).valueOr({}).month, u"2022-12"_s);

    // No file, a blank ID and a missing folder all end in found being false, so the caller needs
    // no separate case for them.
    EXPECT_FALSE(CheckupMonthFromPdf(u"99"_s).valueOr({}).found);
    EXPECT_FALSE(CheckupMonthFromPdf(u" "_s).valueOr({}).found);
    ASSERT_EQ(errorText(WriteIniValue(u"PARAMA"_s, u"SAVETXT"_s, home.path() + u"gone/"_s)), QString());
    EXPECT_FALSE(CheckupMonthFromPdf(u"123"_s).valueOr({}).found);
}
