// SPDX-License-Identifier: MIT
// The settings window: what it loads, what it saves, its checks and the hand-over to Quorvel.
#include "settings/TfrmSetting.h"

#include "core/ApiKey.h"
#include "core/Settings.h"
#include "settings/UpdateNow.h"

#include "Controls.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Checks the settings window against the ini file in both directions. A test stores values, opens
// a window, reads or changes its controls by name, closes it and reads the stored values back.
// Loading happens when the window shows, so settings and neighbouring files must be in place
// before open(); saving happens on closing and before the hand-over to Quorvel. The recorder
// supplies prepared answers and folder names and notes messages and program starts, and a counter
// stands in for ending the program.
class TfrmSettingTest : public ::testing::Test {
protected:
    // Opens a window as the launcher does (FormShow runs when it shows).
    std::unique_ptr<TfrmSetting> open()
    {
        auto w = std::make_unique<TfrmSetting>(ui);
        // Counts the call instead of ending anything, so a test can go on after the hand-over. The
        // lambda captures the fixture, so a window must not outlive it.
        w->setEndProgram([this] { ++endProgramCalls; });
        w->show();
        return w;
    }
    template <typename W>
    static W* field(TfrmSetting& w, const char* name)
    {
        return control<W>(w, name);
    }
    static QLineEdit* edit(TfrmSetting& w, const char* name) { return field<QLineEdit>(w, name); }
    static QRadioButton* radio(TfrmSetting& w, const char* name) { return field<QRadioButton>(w, name); }
    static QString ini(const char* section, const char* key)
    {
        // The fallback text keeps a key that was never saved apart from one that was saved empty.
        return ReadIniValue(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<missing>"));
    }

    TempHome home;
    RecordingUi ui;
    // GoogleTest builds a new fixture object for each test, so the count starts from zero every
    // time.
    int endProgramCalls = 0;
};

} // namespace

TEST_F(TfrmSettingTest, EmptySettings_LoadDefaults)
{
    // The refresh value is blank rather than absent, and must still load as the default 60.
    ASSERT_TRUE(WriteIniValue("PARAMA", "REFRESH", " ").ok());
    auto w = open();
    const QString url = edit(*w, "Edit1")->text();
    EXPECT_EQ(url, SettingValues::proposedCloudUrl());
    // Comparing with proposedCloudUrl() alone would accept whatever it returns, so the scheme,
    // port and path are pinned down as well.
    EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
    EXPECT_TRUE(url.endsWith(":443/api/")) << url.toStdString();
    EXPECT_EQ(edit(*w, "Edit8")->text(), "api01rv2/patientgetv2?id=00001");
    // Hidden from the user, yet loaded like the other fields and written back on closing.
    EXPECT_FALSE(edit(*w, "Edit8")->isVisible());
    EXPECT_EQ(edit(*w, "Edit12")->text(), "60");
    for (const char* name : {"Edit6", "Edit5", "Edit9", "Edit10", "Edit11"})
        EXPECT_EQ(edit(*w, name)->text(), "") << name;
    // An unknown connection kind selects neither; the update method falls back to automatic.
    EXPECT_FALSE(radio(*w, "RadioButton1")->isChecked());
    EXPECT_FALSE(radio(*w, "RadioButton2")->isChecked());
    EXPECT_TRUE(radio(*w, "RbUpdAuto")->isChecked());
    EXPECT_FALSE(radio(*w, "RbUpdManual")->isChecked());
    EXPECT_FALSE(field<QPushButton>(*w, "BtnUpdateNow")->isEnabled()) << "no Quorvel.exe beside the program";
}

TEST_F(TfrmSettingTest, OnPremisesAndManual_ShowPasswordLabelAndAddress)
{
    // The stray blanks in this value and the next must not keep the stored choice from being
    // recognised.
    ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", " 2 ").ok());
    ASSERT_TRUE(WriteIniValue("UPDATE", "MODE", "1 ").ok());
    ASSERT_TRUE(WriteIniValue("PARAMA", "IPADR", "192.168.1.10").ok());
    // Has to exist before the window opens, because the update button is enabled by its presence;
    // the content is arbitrary.
    home.writeFile("Quorvel.exe", "stand-in");
    auto w = open();
    EXPECT_TRUE(radio(*w, "RadioButton2")->isChecked());
    EXPECT_FALSE(radio(*w, "RadioButton1")->isChecked());
    EXPECT_EQ(field<QLabel>(*w, "Label1")->text(), "パスワード：");
    EXPECT_TRUE(field<QLabel>(*w, "Label3")->isVisible());
    EXPECT_TRUE(edit(*w, "Edit10")->isVisible());
    EXPECT_EQ(edit(*w, "Edit10")->text(), "192.168.1.10");
    EXPECT_TRUE(radio(*w, "RbUpdManual")->isChecked());
    EXPECT_FALSE(radio(*w, "RbUpdAuto")->isChecked());
    EXPECT_TRUE(field<QPushButton>(*w, "BtnUpdateNow")->isEnabled());

    // Back to the cloud: the address disappears, the label names the API key.
    radio(*w, "RadioButton1")->click();
    EXPECT_EQ(field<QLabel>(*w, "Label1")->text(), "APIキー：");
    EXPECT_FALSE(edit(*w, "Edit10")->isVisible());
    EXPECT_FALSE(field<QLabel>(*w, "Label3")->isVisible());
}

TEST_F(TfrmSettingTest, RadioPairs_AreIndependentChoices)
{
    ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", "1").ok());
    auto w = open();
    ASSERT_TRUE(radio(*w, "RadioButton1")->isChecked());
    ASSERT_TRUE(radio(*w, "RbUpdAuto")->isChecked());

    // Qt makes radio buttons with the same parent exclusive by default, so without separate groups
    // or parents this click would clear the update method too.
    radio(*w, "RadioButton2")->click();
    EXPECT_TRUE(radio(*w, "RbUpdAuto")->isChecked()) << "the connection kind changed the update method";
    // Survives closing because the kind is now on-premises; with the cloud kind the address would
    // be saved empty.
    edit(*w, "Edit10")->setText("10.0.0.2");
    radio(*w, "RbUpdManual")->click();
    EXPECT_TRUE(radio(*w, "RadioButton2")->isChecked()) << "the update method changed the connection kind";
    EXPECT_FALSE(radio(*w, "RadioButton1")->isChecked());

    w->close();
    // Stored codes: CHCK is 1 for the cloud and 2 for on-premises; MODE is 0 for automatic and 1
    // for manual.
    EXPECT_EQ(ini("COKBN", "CHCK"), "2");
    EXPECT_EQ(ini("UPDATE", "MODE"), "1");
    EXPECT_EQ(ini("PARAMA", "IPADR"), "10.0.0.2");
}

TEST_F(TfrmSettingTest, Close_SavesByTheTable)
{
    struct Case {
        const char* name;
        const char* kind;      // [COKBN] CHCK before opening
        const char* pdfTyped;  // Edit9
        const char* kindSaved; // [COKBN] CHCK after closing
        const char* ipSaved;   // [PARAMA] IPADR after closing
        const char* pdfSaved;  // [PARAMA] SAVETXT after closing
    };
    // The folder is trimmed first and then given a closing slash if it has none: "  /srv/pdf "
    // becomes "/srv/pdf/", while "/srv/pdf/" stays as it is. Three blanks trim to nothing and get
    // no slash, since a lone "/" would name the root folder. With the kind "x" neither button is
    // checked, so closing leaves CHCK alone and does not empty the address either.
    const Case cases[] = {
        {"cloud empties the address", "1", "  /srv/pdf ", "1", "", "/srv/pdf/"},
        {"on-premises keeps it", "2", "/srv/pdf/", "2", "192.168.0.5", "/srv/pdf/"},
        {"neither kind is not written", "x", "", "x", "192.168.0.5", ""},
        {"blank folder saved empty", "1", "   ", "1", "", ""},
        // On Linux "\" is a character of the folder's name, so the delimiter is still added.
        {"backslash at the end is no delimiter", "1", "/srv/pdf\\", "1", "", "/srv/pdf\\/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the first WriteIniValue, so that the row's settings go to its own home
        // and no row sees values saved by another.
        TempHome caseHome;
        ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", c.kind).ok());
        auto w = open();
        // Typed in every row, also where the cloud kind hides the field, so the stored value shows
        // whether closing kept or emptied it.
        edit(*w, "Edit10")->setText("192.168.0.5");
        edit(*w, "Edit9")->setText(QString::fromUtf8(c.pdfTyped));
        edit(*w, "Edit1")->setText(" https://orca.example.test/api/ ");
        edit(*w, "Edit5")->setText("ormaster ");
        edit(*w, "Edit11")->setText("1312345");
        edit(*w, "Edit12")->setText("abc");
        w->close();
        EXPECT_EQ(ini("COKBN", "CHCK"), c.kindSaved);
        EXPECT_EQ(ini("PARAMA", "IPADR"), c.ipSaved);
        EXPECT_EQ(ini("PARAMA", "SAVETXT"), c.pdfSaved);
        // The other fields are saved as typed, without validation.
        EXPECT_EQ(ini("PARAMA", "URL"), " https://orca.example.test/api/ ");
        EXPECT_EQ(ini("PARAMA", "API"), "api01rv2/patientgetv2?id=00001");
        EXPECT_EQ(ini("PARAMA", "APIUSER"), "ormaster ");
        EXPECT_EQ(ini("PARAMA", "KIKANCD"), "1312345");
        EXPECT_EQ(ini("PARAMA", "REFRESH"), "abc");
        // No MODE was stored beforehand, so closing writes out the automatic choice that the
        // window fell back to.
        EXPECT_EQ(ini("UPDATE", "MODE"), "0");
        EXPECT_TRUE(ui.messages.isEmpty());
    }
}

TEST_F(TfrmSettingTest, SaveAndClose_OnPremisesWithoutAddress_WarnsAndStaysOpen_CloseBoxDoesNot)
{
    ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", "2").ok());
    auto w = open();
    // Blanks alone count as no address for the button's check, but the close box stores them
    // untrimmed.
    edit(*w, "Edit10")->setText("  ");
    // Acts as a probe: whether this code reaches the ini file tells whether the window has saved.
    edit(*w, "Edit11")->setText("1234567");
    field<QPushButton>(*w, "Button6")->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Warning);
    EXPECT_EQ(ui.messages[0].text, "IPアドレスを設定してください");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(ini("PARAMA", "KIKANCD"), "<missing>") << "refused, so nothing saved";

    // The close box closes and saves without the check.
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ini("PARAMA", "KIKANCD"), "1234567");
    EXPECT_EQ(ini("PARAMA", "IPADR"), "  ");

    // With an address the button closes and saves.
    auto again = open();
    // This window loaded kind 2 from the ini file again, so the address check applies to its
    // button as well.
    edit(*again, "Edit10")->setText("10.1.1.1");
    field<QPushButton>(*again, "Button6")->click();
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(again->result(), QDialog::Accepted);
    EXPECT_EQ(ini("PARAMA", "IPADR"), "10.1.1.1");
}

TEST_F(TfrmSettingTest, ApiKey_StoredProtected_ShownDecryptedAndMasked)
{
    // The Japanese characters exercise the text conversion in both directions. The ASCII tail is
    // what the raw file is searched for, as it would show up however the ini file writes other
    // characters.
    const QString key = QStringLiteral("秘密-api-key-123");
    {
        // The block destroys this window before the file is examined, so the next one can get the
        // key only from the stored settings.
        auto w = open();
        edit(*w, "Edit6")->setText(key);
        w->close();
    }
    const QString stored = ini("PARAMA", "APIKEY");
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(key)) << stored.toStdString();
    EXPECT_FALSE(QString::fromUtf8(home.readFile("user.ini")).contains("api-key-123"));
    EXPECT_EQ(ReadApiKey(), key);

    auto w = open();
    EXPECT_EQ(edit(*w, "Edit6")->text(), key);
    EXPECT_EQ(edit(*w, "Edit6")->echoMode(), QLineEdit::Password);

    // A key written by hand in the clear is shown, and protected when the window saves.
    w->close();
    // Written after the second window has closed, because its closing saves the key field and
    // would overwrite this value.
    ASSERT_TRUE(WriteIniValue("PARAMA", "APIKEY", "plain-key").ok());
    auto third = open();
    EXPECT_EQ(edit(*third, "Edit6")->text(), "plain-key");
    third->close();
    EXPECT_NE(ini("PARAMA", "APIKEY"), "plain-key");
    EXPECT_EQ(ReadApiKey(), "plain-key");
}

TEST_F(TfrmSettingTest, FolderPicker_SetsFolderWithDelimiter_CancelKeepsIt)
{
    auto w = open();
    edit(*w, "Edit9")->setText("/old");
    // The recorder hands out queued names in order, one for each dialog, so a name has to be
    // pushed before the click that asks for it.
    ui.fileNames.push_back(QString()); // cancelled
    field<QPushButton>(*w, "Button8")->click();
    EXPECT_EQ(edit(*w, "Edit9")->text(), "/old");

    ui.fileNames.push_back("/srv/clinic/pdf");
    field<QPushButton>(*w, "Button8")->click();
    EXPECT_EQ(edit(*w, "Edit9")->text(), "/srv/clinic/pdf/");
    EXPECT_EQ(ui.dialogTitles.value(0), "PDF保存先フォルダを指定してください");
}

TEST_F(TfrmSettingTest, UpdateNow_StartsQuorvelWithOwnPathQuoted_SavesAndEnds)
{
    home.writeFile("Quorvel.exe", "stand-in");
    auto w = open();
    edit(*w, "Edit11")->setText("7654321");

    // Declining comes first: it must start nothing, end nothing and save nothing, and leave the
    // window usable for the second click.
    ui.answers.push_back(Ui::Answer::No);
    field<QPushButton>(*w, "BtnUpdateNow")->click();
    EXPECT_TRUE(ui.executed.isEmpty());
    EXPECT_EQ(endProgramCalls, 0);
    EXPECT_EQ(ini("PARAMA", "KIKANCD"), "<missing>");

    ui.answers.push_back(Ui::Answer::Yes);
    field<QPushButton>(*w, "BtnUpdateNow")->click();
    // Both clicks asked the question, so index 1 is the one answered with Yes.
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[1].kind, Ui::MessageKind::Confirmation);
    EXPECT_EQ(ui.messages[1].buttons, Ui::Buttons::YesNo);
    EXPECT_EQ(ui.messages[1].text, "更新確認のため一度アプリを終了し、Quorvel.exe を起動します。\r\n続行しますか？");
    ASSERT_EQ(ui.executed.size(), 1);
    // The program's own path is passed in quotes, so a folder name with blanks stays one argument
    // when the parameter text is split by the Windows rules.
    EXPECT_EQ(ui.executed[0],
              (QStringList{home.file("Quorvel.exe"), "\"" + UpdateNow::ownProgramPath() + "\"", QString()}));
    // The comparison above uses the same function on both sides and would not notice a wrong
    // folder; this ties the path to the temporary home.
    EXPECT_TRUE(UpdateNow::ownProgramPath().startsWith(home.path()));
    EXPECT_EQ(endProgramCalls, 1);
    EXPECT_EQ(ini("PARAMA", "KIKANCD"), "7654321") << "saved before the hand-over";
}

TEST_F(TfrmSettingTest, UpdateNow_QuorvelGoneAfterOpening_Warns)
{
    home.writeFile("Quorvel.exe", "stand-in");
    auto w = open();
    // Removed only after opening, so the button is still enabled and the click itself has to look
    // for the file again.
    QFile::remove(home.file("Quorvel.exe"));
    field<QPushButton>(*w, "BtnUpdateNow")->click();
    // One message in all: the file is looked for before the user is asked to confirm, so no answer
    // is queued here.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Warning);
    EXPECT_EQ(ui.messages[0].text, "Quorvel.exe が見つかりません。\r\n本体と同じフォルダに配置してください。");
    EXPECT_TRUE(ui.executed.isEmpty());
    EXPECT_EQ(endProgramCalls, 0);
}
