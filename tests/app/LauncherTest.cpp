// SPDX-License-Identifier: MIT
// The launcher and the contact window.
#include "app/Launcher.h"
#include "app/TfrmContact.h"
#include "app/TfrmMain.h"

#include "Controls.h"
#include "OnModalWindow.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include "druginfo/TfrmDrugInfo.h"
#include "ui/QtUi.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Finds the launcher's drug-information window once it is the open modal window and its first
// load has ended. The load begins when the window shows and waits for ORCA inside the event
// loop with the wait cursor shown; input and a close given meanwhile are dropped, so nothing is
// done to the window before the cursor is back.
OnModalWindow::Find drugInfoOf(const TfrmMain& main)
{
    return [&main]() -> QWidget* {
        auto* form = qobject_cast<TfrmDrugInfo*>(OnModalWindow::activeModal());
        if (!form || form != main.frmDrugInfo() || !form->formShown() || QGuiApplication::overrideCursor())
            return nullptr;
        return form;
    };
}

} // namespace

TEST(LauncherTest, CaptionsAndVersionLabel)
{
    TempHome home;
    RecordingUi ui;
    TfrmMain main(ui);
    EXPECT_EQ(main.windowTitle(), "ヴェルモラ");
    EXPECT_EQ(control<QPushButton>(main, "Button1")->text(), "患者薬剤情報");
    EXPECT_EQ(control<QPushButton>(main, "Button2")->text(), "詳細設定");
    EXPECT_EQ(control<QPushButton>(main, "Button3")->text(), "お問い合わせ");
    // This test program has no version block: the design text stays.
    EXPECT_EQ(control<QLabel>(main, "LabelVersion")->text(), "Version 1.0.0.0");
    EXPECT_FALSE(control<QLabel>(main, "Label2")->text().isEmpty());
}

TEST(LauncherTest, DrugInformationWindow_ShownModallyThenDestroyed)
{
    TempHome home; // no URL: the window opens empty
    RecordingUi ui;
    TfrmMain main(ui);
    main.show();
    bool seen = false;
    const OnModalWindow closer(
        "drug-information window",
        [&](QWidget* window) {
            auto* form = qobject_cast<TfrmDrugInfo*>(window);
            seen = form && form->isVisible() && form->isModal();
            if (form)
                form->BtnCloseClick();
        },
        drugInfoOf(main));
    main.Button1Click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(main.frmDrugInfo(), nullptr);
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_TRUE(ui.messages.isEmpty());
}

namespace {

// The native title of a modal window; closes it.
QString takeTitle(QWidget* modal)
{
    const QString title = modal->windowHandle() ? modal->windowHandle()->title() : QString();
    modal->close();
    return title;
}

} // namespace

// Every window's native title is its own caption. The window system shows a window's title
// followed by " — " and the application display name when one is set, so none is set: the
// display name follows the application name.
// The export opener runs the export over a drug-information window only (that case is the
// export window's test); over any other window it does nothing.
TEST(LauncherTest, ExportOpener_NothingOverAnotherWindow)
{
    TempHome home;
    RecordingUi ui;
    QWidget other;
    exportWindowOpener()(ui, &other);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(LauncherTest, NativeTitles_NoApplicationDisplayName)
{
    TempHome home;
    const QString appName = QCoreApplication::applicationName();
    ConfigureApplication();
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-title-probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "tolvane-title-probe")
        << "an application display name is set: " << QGuiApplication::applicationDisplayName().toStdString();
    QCoreApplication::setApplicationName(appName);

    QtUi ui;
    TfrmMain main(ui, settingsWindowOpener());
    main.show();
    ASSERT_TRUE(main.windowHandle());
    EXPECT_EQ(main.windowHandle()->title(), "ヴェルモラ");

    QStringList titles;
    {
        const OnModalWindow closer("contact window", [&](QWidget* modal) { titles << takeTitle(modal); });
        main.Button3Click();
    }
    {
        const OnModalWindow closer("settings window", [&](QWidget* modal) { titles << takeTitle(modal); });
        main.Button2Click();
    }
    std::optional<OnModalWindow> versionBox;
    const OnModalWindow closer(
        "drug-information window",
        [&](QWidget* window) {
            auto* form = qobject_cast<TfrmDrugInfo*>(window);
            titles << (form && form->windowHandle() ? form->windowHandle()->title() : QString());
            if (form) {
                versionBox.emplace(
                    "version box over the drug-information window", [&](QWidget* box) { titles << takeTitle(box); },
                    [form]() -> QWidget* {
                        QWidget* modal = OnModalWindow::activeModal();
                        return modal != form ? modal : nullptr;
                    });
                form->MenuVersionClick();
                form->BtnCloseClick();
            }
        },
        drugInfoOf(main));
    main.Button1Click();
    EXPECT_EQ(titles, QStringList({"お問い合わせ", "WebORCA設定", "ヴェルモラ", "情報"}));
}

// The launcher is centred on the screen; the windows it opens centre over it.
TEST(LauncherTest, CentredOnTheScreen_WindowsOverIt)
{
    TempHome home;
    RecordingUi ui;
    TfrmMain main(ui);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 60000));
    const QRect area = main.screen()->availableGeometry();
    EXPECT_LE((main.geometry().center() - area.center()).manhattanLength(), 2)
        << main.geometry().x() << "," << main.geometry().y() << " in " << area.width() << "x" << area.height();

    QRect contact;
    {
        const OnModalWindow closer("contact window", [&](QWidget* modal) {
            contact = modal->geometry();
            modal->close();
        });
        main.Button3Click();
    }
    ASSERT_TRUE(contact.isValid());
    EXPECT_LE((contact.center() - main.geometry().center()).manhattanLength(), 2);

    // The drug-information window is a child of the launcher and centres over it as far as
    // the screen allows (on a screen smaller than the window it starts at the screen's corner).
    QRect drugInfo;
    QWidget* owner = nullptr;
    const OnModalWindow closer(
        "drug-information window",
        [&](QWidget* window) {
            if (auto* form = qobject_cast<TfrmDrugInfo*>(window)) {
                drugInfo = form->geometry();
                owner = form->parentWidget();
                form->BtnCloseClick();
            }
        },
        drugInfoOf(main));
    main.Button1Click();
    ASSERT_TRUE(drugInfo.isValid());
    EXPECT_EQ(owner, &main);
    if (drugInfo.width() < area.width() && drugInfo.height() < area.height()) {
        EXPECT_LE((drugInfo.center() - main.geometry().center()).manhattanLength(), 2);
    } else {
        EXPECT_TRUE(area.contains(drugInfo.topLeft()));
    }
}

TEST(ContactTest, ManualWebAndMail)
{
    TempHome home;
    RecordingUi ui;
    {
        TfrmContact contact(ui);
        EXPECT_EQ(contact.windowTitle(), "お問い合わせ");
        EXPECT_EQ(control<QLabel>(contact, "LabelSupportTitle")->text(), "[サポート窓口]");
        EXPECT_EQ(control<QPushButton>(contact, "BtnManual")->text(), "ヴェルモラマニュアルを開く");
        EXPECT_FALSE(control<QPushButton>(contact, "BtnEmail")->isEnabled()) << "no address by default";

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
        EXPECT_EQ(
            ui.opened,
            QStringList({home.path() + "マニュアル/ヴェルモラマニュアル.pdf", "https://www.example.com/kirobe/"}));
    }

    home.writeFile(QStringLiteral("contact.ini"),
                   "[CONTACT]\r\nEmail=desk@support.test\r\nWebHost=support.test\r\nMaker=試験用開発元\r\n");
    ui.opened.clear();
    TfrmContact contact(ui);
    EXPECT_TRUE(control<QPushButton>(contact, "BtnEmail")->isEnabled());
    EXPECT_TRUE(control<QLabel>(contact, "LabelEmail")->text().contains("desk@support.test"));
    contact.LabelEmailClick();
    contact.BtnWebClick();
    EXPECT_EQ(ui.opened, QStringList({"mailto:desk@support.test", "https://support.test/kirobe/"}));
    RecordingUi launcherUi;
    TfrmMain main(launcherUi);
    EXPECT_EQ(control<QLabel>(main, "Label2")->text(), "試験用開発元");
}
