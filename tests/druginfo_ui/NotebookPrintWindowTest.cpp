// SPDX-License-Identifier: MIT
// The window's COPY and 印刷 buttons: the clipboard, the sheet of either memo with the
// institution name on its date lines, and the boxes for nothing to print and no printer.
#include "FakeOrcaClient.h"

#include "Controls.h"
#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include "druginfo/TfrmDrugInfo.h"
#include "ui/QtUi.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The scripted Ui, with the real clipboard of the (offscreen) desktop.
class DesktopClipboardUi final : public Ui {
public:
    Answer messageBox(MessageKind kind, const QString& text, Buttons buttons) override
    {
        return recorder.messageBox(kind, text, buttons);
    }
    QString openFileName(const QString& t, const QStringList& f) override { return recorder.openFileName(t, f); }
    QString saveFileName(const QString& t, const QStringList& f, const QString& d) override
    {
        return recorder.saveFileName(t, f, d);
    }
    QString folderName(const QString& t, const QString& s) override { return recorder.folderName(t, s); }
    std::optional<QString> passwordPrompt(const QString& c, const QString& p) override
    {
        return recorder.passwordPrompt(c, p);
    }
    void setBusy(bool busy) override { recorder.setBusy(busy); }
    void setClipboardText(const QString& text) override { desktop.setClipboardText(text); }
    bool shellOpen(const QString& d) override { return recorder.shellOpen(d); }
    bool shellExecute(const QString& p, const QString& a, const QString& v) override
    {
        return recorder.shellExecute(p, a, v);
    }

    RecordingUi recorder;
    QtUi desktop;
};

// The text of a PDF in drawing order as pdftotext reads it, blanks removed and compatibility characters folded
// (the print font's 山 reads back as the radical ⼭).
std::string pdfText(const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0);
    QString text = QString::fromUtf8(tool.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    return text.remove(QLatin1Char(' '))
        .remove(QChar(u'\u3000'))
        .remove(QLatin1Char('\n'))
        .remove(QLatin1Char('\f'))
        .toStdString();
}

class NotebookPrintWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No URL: the window opens without a reception list; the clinic's code is set.
        home.writeFile(QStringLiteral("user.ini"), "[PARAMA]\r\nKIKANCD= 1234567 \r\n");
        form = std::make_unique<TfrmDrugInfo>(ui, clock, std::make_unique<FakeOrcaClient>());
        form->setDefaultPrinter(printer(true));
        form->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->formShown(); }, 60000)) << "the first load did not end";
    }

    // A printer that is there (the sheet goes into sheet.pdf) or is not.
    DefaultPrinter printer(bool installed)
    {
        return DefaultPrinter{[installed] { return installed; },
                              [this](QPrinter& p) {
                                  ++jobs;
                                  p.setOutputFormat(QPrinter::PdfFormat);
                                  p.setOutputFileName(sheet());
                              }};
    }
    QString sheet() const { return dir.filePath(QStringLiteral("sheet.pdf")); }

    // The memo as an opening leaves it in the panes' records, which COPY and the print buttons
    // read (the widgets only show them).
    void setMemo(const char* name, const QString& text)
    {
        if (qstrcmp(name, "MemoTain") == 0)
            form->panes().tainPanel.MemoTain = text;
        else
            form->panes().self.MemoSelf = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    void click(const char* name) { control<QPushButton>(*form, name)->click(); }

    TempHome home;
    QTemporaryDir dir;
    DesktopClipboardUi ui;
    FixedClock clock{QDateTime(QDate(2024, 5, 20), QTime(10, 0))};
    std::unique_ptr<TfrmDrugInfo> form;
    int jobs = 0;
};

} // namespace

TEST_F(NotebookPrintWindowTest, Copy_PutsMemoTainsLinesWithCrLfOnTheClipboard)
{
    setMemo("MemoTain", QStringLiteral("2024.05.10　山田内科\nアムロジピン錠5mg　1錠\n\n2024.04.02　中央病院"));
    click("BtnCopy");
    EXPECT_EQ(QApplication::clipboard()->text(),
              "2024.05.10　山田内科\r\nアムロジピン錠5mg　1錠\r\n\r\n2024.04.02　中央病院\r\n");

    setMemo("MemoTain", QString());
    click("BtnCopy");
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    EXPECT_TRUE(ui.recorder.messages.isEmpty());
}

TEST_F(NotebookPrintWindowTest, Print_BlankMemoOrNoPrinter_SaysSoAndOpensNoJob)
{
    setMemo("MemoTain", QStringLiteral(" \n\n\t"));
    click("BtnPrint");
    setMemo("MemoSelf", QString());
    click("BtnSelfPrint");

    setMemo("MemoTain", QStringLiteral("2024.05.10\nA錠　1錠"));
    form->setDefaultPrinter(printer(false));
    click("BtnPrint");

    ASSERT_EQ(ui.recorder.messages.size(), 3);
    EXPECT_EQ(ui.recorder.messages.at(0).kind, Ui::MessageKind::Information);
    EXPECT_EQ(ui.recorder.messages.at(0).text, "印刷する内容がありません。");
    EXPECT_EQ(ui.recorder.messages.at(1).text, "印刷する内容がありません。");
    EXPECT_EQ(ui.recorder.messages.at(2).kind, Ui::MessageKind::Error);
    EXPECT_EQ(ui.recorder.messages.at(2).text, "プリンターが見つかりません。");
    EXPECT_EQ(ui.recorder.messages.at(2).buttons, Ui::Buttons::Ok);
    EXPECT_EQ(jobs, 0);
    EXPECT_FALSE(QFile::exists(sheet()));
}

TEST_F(NotebookPrintWindowTest, Print_DetailViewAddsTheInstitution_OverviewPrintsAsShown)
{
    const QString memo = QStringLiteral(" 2024.05.10 \nA錠　1錠\n2024/04/10");
    setMemo("MemoTain", memo);
    form->panes().tainPanel.FTainDetailMode = true;
    form->panes().tainPanel.FSelectedInst = QStringLiteral("山田内科");
    click("BtnPrint");
    EXPECT_EQ(pdfText(sheet()), "2024.05.10山田内科A錠1錠2024/04/10");

    form->panes().tainPanel.FTainDetailMode = false;
    click("BtnPrint");
    EXPECT_EQ(pdfText(sheet()), "2024.05.10A錠1錠2024/04/10");
    EXPECT_EQ(jobs, 2);
    EXPECT_TRUE(ui.recorder.messages.isEmpty());
}

TEST_F(NotebookPrintWindowTest, SelfPrint_CarriesTheClinicsNameFromTheOtherInstitutionsData)
{
    setMemo("MemoSelf", QStringLiteral("2024.05.07\nB錠　2錠\n　　14日分"));
    click("BtnSelfPrint");
    EXPECT_EQ(pdfText(sheet()), "2024.05.07B錠2錠14日分");

    form->panes().tain.FPrescList = {
        {QStringLiteral("みどり薬局"), QStringLiteral("0141234568"), QStringLiteral("20240507"), {}},
        {QStringLiteral("山田クリニック"), QStringLiteral("0111234567"), QStringLiteral("20240410"), {}}};
    click("BtnSelfPrint");
    EXPECT_EQ(pdfText(sheet()), "2024.05.07山田クリニックB錠2錠14日分");
    EXPECT_TRUE(ui.recorder.messages.isEmpty());
}
