// SPDX-License-Identifier: MIT
// The window of Quorvel, "マスター更新".
#pragma once

#include "UpdateRun.h"
#include "UpdaterView.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class Ui;

namespace quorvel {

// The updater's one window. It runs the update when it first becomes active and shows the
// run's state; the decisions are UpdateRun's. Closing it during a request or a download
// aborts the transfer; the window closes when the run has unwound.
class TfrmMain final : public QWidget, private UpdaterView {
    Q_OBJECT

public:
    // `arguments`: the command line after the program name.
    TfrmMain(Ui& ui, const QStringList& arguments, QWidget* parent = nullptr);
    ~TfrmMain() override;

    UpdateRun& run() { return m_run; }

    // The update action, also what the first activation performs.
    void Button2Click();
    void Button1Click();

    // Creates the choice dialog for one question (tests answer it without a screen).
    using ChoiceDialog = std::function<int(QWidget* owner, int programUpdate, int masterUpdate)>;
    void setChoiceDialog(ChoiceDialog dialog) { m_choice = std::move(dialog); }
    // Starts the update on the first activation or showing (on by default).
    void setRunOnActivate(bool run) { m_runOnActivate = run; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setStatus(const QString& text) override;
    void setProgressVisible(bool visible) override;
    void setProgress(qint64 maximum, qint64 position) override;
    void showCloseButton() override;
    void processEvents() override;
    int askUpdateChoice(int programUpdate, int masterUpdate) override;
    void closeWindow() override;

    void handle(const std::function<void()>& handler);

    Ui& m_ui;
    UpdateRun m_run;
    ChoiceDialog m_choice;
    bool m_runOnActivate = true;
    bool m_activated = false;
    bool m_closePending = false;
    bool m_closing = false;
    int m_progressShift = 0;

    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

} // namespace quorvel
