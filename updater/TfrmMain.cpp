// SPDX-License-Identifier: MIT
// The window of Quorvel, "マスター更新".
#include "TfrmMain.h"

#include "TfrmCfmDsp.h"

#include "core/Ui.h"
#include "ui/HandlerBoundary.h"
#include "ui/ScreenDpi.h"
#include "ui/WindowFonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <limits>

namespace quorvel {

namespace {

QFont tahoma(int pixelSize)
{
    QFont font = WindowFonts::proportional(pixelSize);
    // Tahoma as the design names it; Japanese text falls back to the desktop's Japanese font.
    font.setFamilies({QStringLiteral("Tahoma"), font.family()});
    return font;
}

} // namespace

TfrmMain::TfrmMain(Ui& ui, const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_ui(ui)
    , m_run(ui, *this)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("マスター更新"));
    const auto S = [this](int n) { return ScaleForDpi(n, *this); };
    setFont(tahoma(S(11)));

    Label2 = new QLabel(QStringLiteral("マスター更新中"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setFont(tahoma(S(19)));
    Label2->setStyleSheet(QStringLiteral("color: red;"));
    Label2->setGeometry(S(42), S(17), S(244), S(23));
    Label3 = new QLabel(QStringLiteral("build:1.0.0.0"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label3->setGeometry(S(225), S(2), S(96), S(14));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(S(42), S(46), S(244), S(36));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    Button1 = new QPushButton(QStringLiteral("終了"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(S(124), S(45), S(75), S(25));
    Button1->hide();
    Button2 = new QPushButton(QStringLiteral("自動更新"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(S(124), S(140), S(75), S(25));
    Button2->hide();

    connect(Button1, &QPushButton::clicked, this, [this] { handle([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    m_choice = [this](QWidget* owner, int programUpdate, int masterUpdate) {
        TfrmCfmDsp dialog(m_ui, owner);
        return dialog.DspSet(programUpdate, masterUpdate);
    };

    // InitUpdater: 130 pixels high, the status and the progress hidden until a run shows them.
    setFixedSize(S(325), S(130));
    Label2->hide();
    ProgressBar1->hide();
    if (const QScreen* target = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), target->availableGeometry()));

    handle([this, arguments] { m_run.FormCreate(arguments); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::handle(const std::function<void()>& handler)
{
    runHandler(m_ui, this, nullptr, handler);
}

bool TfrmMain::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The run starts when the window first becomes active. A desktop without a window manager
    // (a bare X display such as Xvfb) never activates it, so the first showing starts it as well; after
    // a short moment, so the window is drawn before the run blocks it.
    const bool first = event->type() == QEvent::WindowActivate || event->type() == QEvent::Show;
    if (first && !m_activated && m_runOnActivate) {
        m_activated = true;
        QTimer::singleShot(100, this, [this] { Button2Click(); });
    }
    return handled;
}

void TfrmMain::Button2Click()
{
    handle([this] { m_run.Button2Click(); });
    if (m_closePending) {
        m_closePending = false;
        close();
    }
}

void TfrmMain::Button1Click()
{
    m_run.Button1Click();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (m_run.running()) {
        // Closed during a request or a download: abort it and close once the run has unwound,
        // so nothing of the run touches a window that is gone.
        m_run.requestAbort();
        m_closePending = true;
        event->ignore();
        return;
    }
    if (!m_closing) {
        m_closing = true;
        handle([this] { m_run.FormClose(); });
    }
    event->accept();
}

void TfrmMain::setStatus(const QString& text)
{
    Label2->setText(text);
    Label2->show();
    Label2->repaint();
}

void TfrmMain::setProgressVisible(bool visible)
{
    ProgressBar1->setVisible(visible);
    if (visible)
        ProgressBar1->repaint();
}

void TfrmMain::setProgress(qint64 maximum, qint64 position)
{
    if (maximum <= 0) {
        ProgressBar1->setValue(0);
        return;
    }
    // The bar counts in int: sizes beyond its range are scaled down by a power of two.
    int shift = 0;
    while ((maximum >> shift) > std::numeric_limits<int>::max())
        ++shift;
    const int max = static_cast<int>(maximum >> shift);
    if (ProgressBar1->maximum() != max || m_progressShift != shift) {
        m_progressShift = shift;
        ProgressBar1->setRange(0, max);
    }
    ProgressBar1->setValue(static_cast<int>(qBound<qint64>(0, position, maximum) >> shift));
}

void TfrmMain::showCloseButton()
{
    Button1->setVisible(true);
    Button1->setEnabled(true);
}

void TfrmMain::processEvents()
{
    QApplication::processEvents();
}

int TfrmMain::askUpdateChoice(int programUpdate, int masterUpdate)
{
    return m_choice(this, programUpdate, masterUpdate);
}

void TfrmMain::closeWindow()
{
    close();
}

} // namespace quorvel
