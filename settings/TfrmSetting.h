// SPDX-License-Identifier: MIT
// The settings window "WebORCA設定": connection, API user and key, PDF folder, update method.
#pragma once

#include "ConnectionTest.h"
#include "SettingValues.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class Ui;

// Opened modally by the launcher and by the drug-information window; loads the settings when
// shown and saves them whichever way it closes. Dialogs and the shell go through `Ui`.
class TfrmSetting final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSetting(Ui& ui, QWidget* parent = nullptr);
    ~TfrmSetting() override;

    // What "end the program" does after the hand-over to Quorvel; by default the window
    // closes (and saves) and the application quits.
    void setEndProgram(std::function<void()> endProgram);

    // The event handlers, named after their controls.
    void FormShow();
    void FormClose();
    void RadioButton1Click();
    void RadioButton2Click();
    void Button3Click();
    void Button6Click();
    void Button8Click();
    void BtnImportCertClick();
    void BtnUpdateNowClick();
    void RbUpdAutoClick() { }
    void RbUpdManualClick() { }

    // The fields on screen as values, and back.
    SettingValues values() const;
    void setValues(const SettingValues& values);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int ScaleForDpi(int n) const;
    void buildControls();
    // Runs a handler inside the windows' handler boundary: an error is shown in an error box.
    void handle(const std::function<void()>& handler);

    Ui& m_ui;
    ConnectionTest m_test;
    std::function<void()> m_endProgram;
    bool m_shown = false;

    QLabel* Label5 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QButtonGroup* m_connectionKind = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QPushButton* BtnImportCert = nullptr;
    QLabel* LblUpdate = nullptr;
    QRadioButton* RbUpdAuto = nullptr;
    QRadioButton* RbUpdManual = nullptr;
    QButtonGroup* m_updateMethod = nullptr;
    QPushButton* BtnUpdateNow = nullptr;
    QPushButton* Button6 = nullptr;
};
