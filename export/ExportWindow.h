// SPDX-License-Identifier: MIT
// The checkup CSV export as the drug-information window runs it: the mode question, the save
// dialog and a progress dialog with a Cancel button.
#pragma once

#include "base/Result.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>

class Clock;
class OrcaClient;
class QCommandLinkButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;
class Ui;

enum class FetchMode { Difference, Full, Cancel };

// The question "how to fetch" as a task dialog: two command links (difference, the default,
// and full) and Cancel; Cancel, Escape and the close box give FetchMode::Cancel.
class FetchModeDialog final : public QDialog {
    Q_OBJECT

public:
    FetchModeDialog(const QDate& lastFetch, int patientCount, QWidget* parent = nullptr);
    FetchMode choice() const { return m_choice; }

private:
    FetchMode m_choice = FetchMode::Cancel;
};

// Shows FetchModeDialog modally over `owner`.
FetchMode AskFetchMode(QWidget* owner, const QDate& lastFetch, int patientCount);

// The progress of a run: the current step, a bar of the patients done, and Cancel. Cancel,
// Escape and the close box only ask the run to stop before its next patient.
class ExportProgressDialog final : public QDialog {
    Q_OBJECT

public:
    explicit ExportProgressDialog(QWidget* parent = nullptr);
    void show(const QString& step, int done, int total);
    bool cancelRequested() const { return m_cancelRequested; }
    // Called once, when Cancel is first asked for: the run's stop, so that the requests on the
    // wire are aborted at once rather than answered first.
    std::function<void()> onCancel;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestCancel();

    QLabel* m_step = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_cancelRequested = false;
};

namespace CheckupExportWindow {

using AskFetchModeFunction = std::function<FetchMode(QWidget* owner, const QDate& lastFetch, int patientCount)>;

// MenuExportTkkClick of the drug-information window `window`, whose refresh timer is `timer`.
// Everything runs on the user-interface thread; pending events are processed before each
// request. While it runs, a second call returns at once and `window` cannot be closed.
// An Error (a file that cannot be read or written) is returned after the title, the cursor
// and the timer are restored; the caller shows it. `ask` replaces the
// task dialog (tests).
Result<void> MenuExportTkkClick(Ui& ui, QWidget* window, QTimer* timer, OrcaClient& orca, const Clock& clock,
                                const AskFetchModeFunction& ask = AskFetchMode);

// True while a run is going on.
bool isRunning();

} // namespace CheckupExportWindow
