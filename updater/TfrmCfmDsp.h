// SPDX-License-Identifier: MIT
// The update choice dialog "マスター更新の確認".
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class Ui;

// Tells whether a program update, a master update or both are available and returns the
// user's choice: 1 program update (the installer, master included), 2 master update only,
// 0 no update. Closing it other than by "OK" means no update.
class TfrmCfmDsp final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmCfmDsp(Ui& ui, QWidget* parent = nullptr);
    ~TfrmCfmDsp() override;

    // Shows the dialog modally for the case and returns minResult.
    int DspSet(int pinPKbn, int pinMKbn);

    // The texts for the case; called by DspSet before the dialog opens.
    void FormShow();
    void Button1Click();
    void Button2Click();

    int minPKbn = 0;
    int minMKbn = 0;
    int minResult = 0;

private:
    Ui& m_ui;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
};
