// SPDX-License-Identifier: MIT
// The launcher and the contact window.
#include "app/TfrmContact.h"
#include "app/TfrmMain.h"

#include "RecordingUi.h"
#include "TempHome.h"

#include "druginfo/TfrmDrugInfo.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(LauncherTest, CaptionsAndVersionLabel)
{
    TempHome home;
    RecordingUi ui;
    TfrmMain main(ui);
    EXPECT_EQ(main.windowTitle(), "ヴェルモラ");
    EXPECT_EQ(main.Button1->text(), "患者薬剤情報");
    EXPECT_EQ(main.Button2->text(), "詳細設定");
    EXPECT_EQ(main.Button3->text(), "お問い合わせ");
    // This test program has no version block: the design text stays.
    EXPECT_EQ(main.LabelVersion->text(), "Version 1.0.0.0");
    EXPECT_FALSE(main.Label2->text().isEmpty());
}

TEST(LauncherTest, DrugInformationWindow_ShownModallyThenDestroyed)
{
    TempHome home; // no URL: the window opens empty
    RecordingUi ui;
    TfrmMain main(ui);
    main.show();
    bool seen = false;
    QTimer::singleShot(200, [&] {
        auto* form = qobject_cast<TfrmDrugInfo*>(main.frmDrugInfo());
        seen = form && form->isVisible() && form->isModal();
        if (form)
            form->BtnCloseClick();
    });
    main.Button1Click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(main.frmDrugInfo(), nullptr);
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(ContactTest, ManualWebAndMail)
{
    TempHome home;
    RecordingUi ui;
    {
        TfrmContact contact(ui);
        EXPECT_EQ(contact.windowTitle(), "お問い合わせ");
        EXPECT_EQ(contact.LabelSupportTitle->text(), "[サポート窓口]");
        EXPECT_EQ(contact.BtnManual->text(), "ヴェルモラマニュアルを開く");
        EXPECT_FALSE(contact.BtnEmail->isEnabled()) << "no address by default";

        contact.BtnManualClick();
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Warning);
        EXPECT_EQ(ui.messages[0].text,
                  "マニュアルファイルが見つかりません。\r\n" + home.path() + "マニュアル/ヴェルモラマニュアル.pdf");

        ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("マニュアル")));
        home.writeFile(QStringLiteral("マニュアル/ヴェルモラマニュアル.pdf"), "%PDF-1.4\n");
        contact.BtnManualClick();
        contact.BtnWebClick();
        contact.BtnEmailClick();
        EXPECT_EQ(ui.opened, QStringList({home.path() + "マニュアル/ヴェルモラマニュアル.pdf",
                                          "https://www.example.com/kirobe/"}));
    }

    home.writeFile(QStringLiteral("contact.ini"),
                   "[CONTACT]\r\nEmail=desk@support.test\r\nWebHost=support.test\r\nMaker=試験用開発元\r\n");
    ui.opened.clear();
    TfrmContact contact(ui);
    EXPECT_TRUE(contact.BtnEmail->isEnabled());
    EXPECT_TRUE(contact.LabelEmail->text().contains("desk@support.test"));
    contact.LabelEmailClick();
    contact.BtnWebClick();
    EXPECT_EQ(ui.opened, QStringList({"mailto:desk@support.test", "https://support.test/kirobe/"}));
    RecordingUi launcherUi;
    TfrmMain main(launcherUi);
    EXPECT_EQ(main.Label2->text(), "試験用開発元");
}
