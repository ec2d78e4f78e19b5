// SPDX-License-Identifier: MIT
// The launcher "ヴェルモラ": the drug information, the settings and the contact window.
#pragma once

#include "ui/WindowOpener.h"

#include <QWidget>

class QLabel;
class QPushButton;
class Ui;

// The main window of Tolvane. Each button creates its window for one modal showing and
// destroys it when it closes; closing the launcher ends the program. `openSettings` opens
// the settings window, from the launcher and from the drug-information window (empty: the
// button "詳細設定" does nothing).
class TfrmMain final : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(Ui& ui, WindowOpener openSettings = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();

    // The drug-information window while it is shown (the application's one reference).
    QWidget* frmDrugInfo() const { return m_drugInfo; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void handle(const std::function<void()>& handler);

    Ui& m_ui;
    WindowOpener m_openSettings;
    QWidget* m_drugInfo = nullptr;

    // The controls, each with its name as objectName.
    QPushButton* BitBtn1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelProvide = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
};
