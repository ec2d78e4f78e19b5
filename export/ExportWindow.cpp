// SPDX-License-Identifier: MIT
// The checkup CSV export in the drug-information window.
#include "ExportWindow.h"

#include "CheckupExport.h"

#include "core/Clock.h"
#include "core/Ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("特定健診CSV出力");

// Raised and lowered only by RunScope, so it covers the mode question, the file dialog, the run
// and the closing message. Each of these can let window events through while MenuExportTkkClick is
// still on the stack.
bool s_running = false;

// Keeps `window` open while a run goes on: the close box, Alt+F4 and close() are refused.
class CloseBlocker final : public QObject {
public:
    explicit CloseBlocker(QWidget* window)
        : m_window(window)
    {
        if (m_window)
            m_window->installEventFilter(this);
    }
    ~CloseBlocker() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }
    Q_DISABLE_COPY_MOVE(CloseBlocker)

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Close) {
            // Both steps are needed: a close event starts out accepted, so ignore() is what makes
            // close() give up, and returning true keeps the event from the window's own handler,
            // which could accept it again.
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

// What the run changes on the window, put back however it ends: the title, the refresh timer
// (after the closing message), and the running flag.
class RunScope final {
public:
    // The title and the timer's state are captured in the initializer list, before the body stops
    // the timer; read afterwards, isActive() would be false and the timer would never be
    // restarted.
    RunScope(QWidget* window, QTimer* timer)
        : m_window(window)
        , m_timer(timer)
        , m_title(window ? window->windowTitle() : QString())
        , m_timerWasActive(timer && timer->isActive())
    {
        s_running = true;
        if (m_timer)
            m_timer->stop();
    }
    ~RunScope()
    {
        restoreTitle();
        // A timer that was already stopped stays stopped. A restarted one keeps its interval but
        // counts it from the beginning.
        if (m_timer && m_timerWasActive)
            m_timer->start();
        s_running = false;
    }
    Q_DISABLE_COPY_MOVE(RunScope)

    void restoreTitle()
    {
        // Runs twice in a normal export, once before the closing message and once from the
        // destructor, which also covers the early returns. Setting the same title again changes
        // nothing.
        if (m_window)
            m_window->setWindowTitle(m_title);
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QTimer> m_timer;
    QString m_title;
    bool m_timerWasActive;
};

// Adds the default extension when the chosen name has none.
QString withCsvExtension(const QString& name)
{
    // Only a name without a suffix is extended: "out" becomes "out.csv", while "out.txt" is kept
    // as typed.
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".csv") : name;
}

} // namespace

FetchModeDialog::FetchModeDialog(const QDate& lastFetch, int patientCount, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FetchModeDialog"));
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("取得のしかたを選んでください"), this);
    title->setObjectName(QStringLiteral("LabelTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* text = new QLabel(
        QStringLiteral("前回ORCAから取得した日： %1").arg(lastFetch.toString(QStringLiteral("yyyy/MM/dd"))), this);
    text->setObjectName(QStringLiteral("LabelText"));
    layout->addWidget(text);

    auto* difference = new QCommandLinkButton(
        QStringLiteral("差分で取得する（速い・通常はこちら）"),
        QStringLiteral("前回以降に受付した患者と、新しく登録された患者だけをORCAに問い合わせます。"
                       "それ以外の患者は前回取得した内容を使います。"),
        this);
    difference->setObjectName(QStringLiteral("LinkDifference"));
    auto* full = new QCommandLinkButton(
        QStringLiteral("全件取り直す"),
        QStringLiteral("登録されている全員（%1人）をORCAに問い合わせます。数分かかります。").arg(patientCount), this);
    full->setObjectName(QStringLiteral("LinkFull"));
    layout->addWidget(difference);
    layout->addWidget(full);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    // An auto-default button takes over Enter while it has the focus; without this, Enter could
    // cancel instead of choosing the default link.
    cancel->setAutoDefault(false);
    layout->addWidget(buttons);

    difference->setDefault(true);
    difference->setFocus();
    connect(difference, &QCommandLinkButton::clicked, this, [this] {
        // Stored before accept(), because the dialog result only says that a link was clicked;
        // AskFetchMode reads from the choice which one it was.
        m_choice = FetchMode::Difference;
        accept();
    });
    connect(full, &QCommandLinkButton::clicked, this, [this] {
        m_choice = FetchMode::Full;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

FetchMode AskFetchMode(QWidget* owner, const QDate& lastFetch, int patientCount)
{
    FetchModeDialog dialog(lastFetch, patientCount, owner);
    // The cancel button, Escape and the close box all end in a rejected dialog and so give Cancel,
    // whatever the choice holds.
    return dialog.exec() == QDialog::Accepted ? dialog.choice() : FetchMode::Cancel;
}

ExportProgressDialog::ExportProgressDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ExportProgressDialog"));
    setWindowTitle(kCaption);
    // Blocks input to the parent window without a nested exec(), so the export loop keeps control
    // and the dialog is merely shown beside it.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("LabelStep"));
    m_step->setMinimumWidth(360);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressExport"));
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    layout->addWidget(m_step);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &ExportProgressDialog::requestCancel);
}

void ExportProgressDialog::show(const QString& step, int done, int total)
{
    // A patient written from the cache comes with an empty step, so the last text stays up. After
    // a cancel the stopping message must not be overwritten by later progress.
    if (!step.isEmpty() && !m_cancelRequested)
        m_step->setText(step);
    // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least 1.
    // Since done counts the items before the current one, the last of 3 lines shows 2 of 3.
    m_bar->setRange(0, qMax(total, 1));
    m_bar->setValue(done);
    if (!isVisible())
        QDialog::show();
}

void ExportProgressDialog::reject()
{
    // The base reject() is not called: it would hide the dialog while the run is still winding
    // down.
    requestCancel(); // Escape
}

void ExportProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    requestCancel();
}

void ExportProgressDialog::requestCancel()
{
    if (m_cancelRequested)
        return;
    // Set before onCancel runs, so a repeated click, Escape or close request returns early and the
    // stop is passed on once.
    m_cancelRequested = true;
    if (onCancel)
        onCancel();
    m_cancel->setEnabled(false);
    m_step->setText(QStringLiteral("中止しています..."));
}

bool CheckupExportWindow::isRunning()
{
    return s_running;
}

// Prepares the run, asks for mode and file, runs the export and shows its message. Backing out of
// a question returns success with nothing written; errors go back to the caller without a message
// box here.
Result<void> CheckupExportWindow::MenuExportTkkClick(Ui& ui, QWidget* window, QTimer* timer, OrcaClient& orca,
                                                     const Clock& clock, const AskFetchModeFunction& ask)
{
    // The run processes pending events; a second click of the menu item must not start another.
    if (s_running)
        return {};

    CheckupExport run(orca, clock);
    {
        const Result<bool> prepared = run.prepare();
        if (!prepared)
            return prepared.error();
        if (!prepared.value()) {
            ui.messageBox(Ui::MessageKind::Information,
                          QStringLiteral("患者キャッシュがありません。\r\n受付一覧を読み込むと自動的に蓄積されます。"));
            return {};
        }
    }

    // Created after the early returns above, which therefore leave the window and timer untouched,
    // and before the first question, so the timer cannot fire during the dialogs.
    RunScope scope(window, timer);

    bool difference = false;
    if (run.differenceRefusal().isEmpty()) {
        // The dereference relies on the empty refusal, which requires LASTFETCH to be a readable
        // date. When a difference run is refused, nothing is asked and a full run follows.
        const FetchMode mode = ask(window, *ParseYmdDate(run.lastFetch()), run.patientLineCount());
        if (mode == FetchMode::Cancel)
            return {};
        difference = mode == FetchMode::Difference;
    }

    const QString today = clock.today().toString(QStringLiteral("yyyyMMdd"));
    QString file = ui.saveFileName(QStringLiteral("特定健診CSVの保存先"), {QStringLiteral("CSVファイル (*.csv)")},
                                   QStringLiteral("特定健診受診年月_") + today + QStringLiteral(".csv"));
    if (file.isEmpty())
        return {};
    if (const QString named = withCsvExtension(file); named != file) {
        // The dialog asked about the name as typed; the file written is this one.
        file = named;
        if (QFileInfo::exists(file)
            && ui.messageBox(
                   Ui::MessageKind::Confirmation,
                   QStringLiteral("%1 は既に存在します。\r\n上書きしますか？").arg(QFileInfo(file).fileName()),
                   Ui::Buttons::YesNo)
                != Ui::Answer::Yes)
            return {};
    }

    // Lives outside the block so the result outlasts the progress dialog and the close blocker,
    // both gone before the closing message appears.
    Result<ExportSummary> summary = Error{};
    {
        BusyScope busy(ui);
        CloseBlocker blocker(window);
        ExportProgressDialog progress(window);
        // Raises the stop at once, even during a request; the callback's return value is only
        // looked at before the next day or patient.
        progress.onCancel = [&run] { run.cancel(); };
        // Captures locals of this block by reference, so the run must not be started again after
        // the block ends.
        run.onProgress = [&](const ExportProgress& p) {
            if (p.asks && window)
                window->setWindowTitle(p.title);
            progress.show(p.title, p.done, p.total);
            // Delivers a waiting click on Cancel before the request is sent; the return below then
            // already sees it. Lines written from the cache skip this.
            if (p.asks)
                QApplication::processEvents();
            return !progress.cancelRequested();
        };
        summary = run.run(difference, file);
        progress.hide();
        scope.restoreTitle();
    }
    if (!summary)
        return summary.error();
    // Reached by finished and cancelled runs alike, the summary carrying the text for either.
    ui.messageBox(Ui::MessageKind::Information, summary->message);
    return {};
}
