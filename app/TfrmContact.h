// SPDX-License-Identifier: MIT
// The contact window "お問い合わせ": support desk, manual and web site.
#pragma once

#include "core/InstallationTexts.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class Ui;

// The support desk's details are texts of the installation (contact.ini beside the
// program). Every start goes through the shell's "open" and its result is not examined.
class TfrmContact final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmContact(Ui& ui, QWidget* parent = nullptr);
    ~TfrmContact() override;

    void BtnManualClick();
    void BtnWebClick();
    void BtnEmailClick();
    void LabelEmailClick();

    // installation folder + "マニュアル/ヴェルモラマニュアル.pdf"
    static QString manualPath();

private:
    void handle(const std::function<void()>& handler);

    Ui& m_ui;
    InstallationTexts m_texts;

    // The controls, each with its name as objectName.
    QLabel* LabelTitle = nullptr;
    QFrame* BevelLine1 = nullptr;
    QLabel* LabelSupportTitle = nullptr;
    QLabel* LabelOrgName = nullptr;
    QLabel* LabelAddress1 = nullptr;
    QLabel* LabelTel = nullptr;
    QLabel* LabelHours = nullptr;
    QLabel* LabelEmail = nullptr;
    QPushButton* BtnEmail = nullptr;
    QFrame* BevelLine2 = nullptr;
    QLabel* LabelManualTitle = nullptr;
    QPushButton* BtnManual = nullptr;
    QLabel* LabelWebTitle = nullptr;
    QLabel* LabelWebUrl = nullptr;
    QPushButton* BtnWeb = nullptr;
    QPushButton* BtnClose = nullptr;
};
