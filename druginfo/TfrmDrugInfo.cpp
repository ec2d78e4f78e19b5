// SPDX-License-Identifier: MIT
// The drug-information window.
#include "TfrmDrugInfo.h"

#include "DrugText.h"
#include "DuplicateHint.h"

#include "PatientPdfActions.h"
#include "core/Clock.h"
#include "core/InstallationTexts.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "core/Ui.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "orca/Pending.h"
#include "ui/ActionGuard.h"
#include "ui/GridView.h"
#include "ui/HandlerBoundary.h"
#include "ui/ScreenDpi.h"
#include "ui/StatusLabel.h"
#include "ui/WindowFonts.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include <algorithm>

namespace {

QFrame* panel(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// A panel that only arranges others: no frame of its own.
QFrame* container(QWidget* parent, const char* name)
{
    QFrame* frame = panel(parent, name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// A box layout without margins or spacing: the panels touch as in the designed layout.
template <typename Box>
Box* flatBox(QWidget* owner = nullptr)
{
    auto* box = new Box(owner);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

// A read-only memo with its vertical scroll bar always shown.
QPlainTextEdit* memo(QWidget* parent, const char* name, const QFont& font)
{
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    m->setReadOnly(true);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setFont(font);
    return m;
}

// The patient list's grid. As in the designed grid, the highlight only ever moves to another
// patient row: it can be neither taken away (Ctrl+click or Ctrl+Space on the selected row) nor
// put on the header row (a click on it, or the up key from row 1), so what is highlighted is
// always the row the grid last reported (the list's selectedRow()).
class PatientGrid final : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        const QItemSelectionModel::SelectionFlags command = QTableWidget::selectionCommand(index, event);
        if (command.testAnyFlags(QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
            return QItemSelectionModel::NoUpdate;
        if (index.isValid() && !index.flags().testFlag(Qt::ItemIsSelectable))
            return QItemSelectionModel::NoUpdate;
        return command;
    }
};

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Enter in the search field belongs to the search, never to a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

class TfrmDrugInfo::ActionRun final {
public:
    explicit ActionRun(TfrmDrugInfo& form)
        : m_form(form)
    {
        if (m_form.m_actionDepth == 0) {
            m_form.readActionSettings();
            m_scope.emplace(m_form.m_settings);
            // The requests run on other threads while this one paints the window; the input
            // the user gives meanwhile is dropped, as the action could not react to it.
            m_form.m_actionGuard = std::make_unique<ActionGuard>(&m_form);
            ActionGuard* guard = m_form.m_actionGuard.get();
            setPendingWaiter({[guard](const std::function<bool()>& done) { guard->waitUntil(done); }, guard->waker()});
        }
        // Counted only once the action has begun: settings that cannot be read start none.
        ++m_form.m_actionDepth;
    }
    ~ActionRun()
    {
        if (--m_form.m_actionDepth > 0)
            return;
        setPendingWaiter({});
        m_form.m_actionGuard.reset();
        // The log never stops an action; a line it could not take is said once, here.
        showLogFailure(*m_form.LabelStatus);
        m_form.queueDeferredRefresh();
    }
    Q_DISABLE_COPY_MOVE(ActionRun)

private:
    TfrmDrugInfo& m_form;
    std::optional<ActionScope> m_scope;
};

TfrmDrugInfo::TfrmDrugInfo(Ui& ui, const Clock& clock, std::unique_ptr<OrcaClient> orca, WindowOpener openSettings,
                           WindowOpener openExport, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
    , m_clock(clock)
    , m_orca(std::move(orca))
    , m_openSettings(std::move(openSettings))
    , m_openExport(std::move(openExport))
{
    if (!m_orca) {
        m_orca = std::make_unique<OrcaClient>();
        // A server that asks for a client certificate gets the one the certificate choice picks.
        m_orca->setClientCertificateProvider(makeClientCertificateProvider());
    }
    setObjectName(QStringLiteral("frmDrugInfo"));
    setWindowTitle(QStringLiteral("ヴェルモラ"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);

    const int ppi = screenPixelsPerInch(*this);

    ReceptionListView view;
    view.repaint = [this] {
        drawPatientGrid();
        if (m_suspendDepth == 0)
            GridPatient->viewport()->repaint();
    };
    view.suspendDrawing = [this](bool suspend) { suspendPatientGrid(suspend); };
    view.showListState = [this](const QString& labelText, const QString& buttonText) {
        LabelListState->setText(labelText);
        LabelListState->adjustSize();
        BtnKaikeiMi->setText(buttonText);
    };
    view.clearSearch = [this] { EditSearch->clear(); };
    view.textHeight = [this](const QString&) { return QFontMetrics(GridPatient->font()).height(); };

    // The widgets first: the list draws into GridPatient as soon as it exists.
    buildControls();
    m_list = std::make_unique<ReceptionList>(*m_orca, m_ui, m_clock, std::move(view));
    m_list->setPixelsPerInch(ppi);
    m_list->InitPatientGrid();

    m_panes = std::make_unique<PatientPanes>(*m_orca, *m_list, m_clock);
    TainPanelContext& context = m_panes->context;
    context.pixelsPerInch = ppi;
    context.rowHeight =
        m_list->GridRowHeight([this](const QString&) { return QFontMetrics(GridInstitution->font()).height(); });
    context.gridLineWidth = GridInstitution->showGrid() ? 1 : 0;
    context.horizontalScrollBarHeight = GridInstitution->horizontalScrollBar()->sizeHint().height();
    context.textWidth = [this](const QString& text) {
        return QFontMetrics(GridInstitution->font()).horizontalAdvance(text);
    };
    ResetInstitutionGrid();

    // The timer runs from creation with a minute until the settings are read.
    TimerRefresh = new QTimer(this);
    TimerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
    TimerRefresh->setInterval(60000);
    connect(TimerRefresh, &QTimer::timeout, this, [this] { refreshTick(); });
    TimerRefresh->start();
}

TfrmDrugInfo::~TfrmDrugInfo() = default;

int TfrmDrugInfo::ScaleForDpi(int n) const
{
    // The list keeps the resolution the window was made for; the controls are built before it.
    return m_list ? m_list->ScaleForDpi(n) : ::ScaleForDpi(n, *this);
}

void TfrmDrugInfo::buildControls()
{
    const auto S = [this](int n) { return ScaleForDpi(n); };
    const auto place = [&S](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(S(x), S(y), S(width), S(height));
    };
    const auto placeLabel = [&S](QLabel* l, int x, int y) {
        l->move(S(x), S(y));
        l->adjustSize();
    };
    setFont(WindowFonts::proportional(S(12)));

    auto* root = flatBox<QVBoxLayout>(this);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MenuSetting = MainMenu1->addMenu(QStringLiteral("設定(&S)"));
    MenuSetting->setObjectName(QStringLiteral("MenuSetting"));
    MenuWebORCA = MenuSetting->addAction(QStringLiteral("WebORCA設定"));
    MenuWebORCA->setObjectName(QStringLiteral("MenuWebORCA"));
    MenuExportTkk = MenuSetting->addAction(QStringLiteral("特定健診CSV出力(&T)"));
    MenuExportTkk->setObjectName(QStringLiteral("MenuExportTkk"));
    MenuSep1 = MenuSetting->addSeparator();
    MenuSep1->setObjectName(QStringLiteral("MenuSep1"));
    MenuVersion = MenuSetting->addAction(QStringLiteral("バージョン情報(&V)"));
    MenuVersion->setObjectName(QStringLiteral("MenuVersion"));
    root->setMenuBar(MainMenu1);

    auto* body = flatBox<QHBoxLayout>();
    root->addLayout(body);
    LabelStatus = new StatusLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    root->addWidget(LabelStatus);

    // Left column: search, date navigation, patient list.
    PanelLeft = container(this, "PanelLeft");
    PanelLeft->setFixedWidth(S(350));
    auto* left = flatBox<QVBoxLayout>(PanelLeft);
    body->addWidget(PanelLeft);

    PanelSearch = panel(PanelLeft, "PanelSearch");
    PanelSearch->setFixedHeight(S(90));
    left->addWidget(PanelSearch);
    ComboBoxSearch = new QComboBox(PanelSearch);
    ComboBoxSearch->setObjectName(QStringLiteral("ComboBoxSearch"));
    ComboBoxSearch->addItems({QStringLiteral("カルテ番号"), QStringLiteral("漢字氏名")});
    ComboBoxSearch->setCurrentIndex(0);
    place(ComboBoxSearch, 8, 8, 90, 24);
    EditSearch = new QLineEdit(PanelSearch);
    EditSearch->setObjectName(QStringLiteral("EditSearch"));
    // Chart numbers (the first kind) are typed with the input method switched off.
    EditSearch->setInputMethodHints(searchInputHints(ComboBoxSearch->currentIndex()));
    EditSearch->setAttribute(Qt::WA_InputMethodEnabled, searchInputMethodEnabled(ComboBoxSearch->currentIndex()));
    place(EditSearch, 104, 8, 110, 24);
    BtnSearch = button(PanelSearch, "BtnSearch", QStringLiteral("検索"));
    place(BtnSearch, 220, 8, 60, 25);
    BtnPDFY = button(PanelSearch, "BtnPDFY", QStringLiteral("PDF_Y"));
    place(BtnPDFY, 8, 38, 50, 25);
    BtnPDFT = button(PanelSearch, "BtnPDFT", QStringLiteral("PDF_T"));
    place(BtnPDFT, 62, 38, 50, 25);
    LabelDate = label(PanelSearch, "LabelDate", QString());
    LabelDate->setFont(WindowFonts::proportional(S(13), true));
    placeLabel(LabelDate, 124, 44);
    Label1 = label(PanelSearch, "Label1", QStringLiteral("カルテ番号"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        // Right-aligned at 8 + 50: a text wider than 50 grows to the left, never cut off.
        const int width = std::max(S(50), Label1->sizeHint().width());
        Label1->setGeometry(std::max(0, S(58) - width), S(72), width, Label1->sizeHint().height());
    }
    Label2 = label(PanelSearch, "Label2", QStringLiteral("漢字氏名"));
    placeLabel(Label2, 68, 72);
    LabelAge = label(PanelSearch, "LabelAge", QString());
    place(LabelAge, 200, 72, 140, 16);

    PanelDateNav = panel(PanelLeft, "PanelDateNav");
    PanelDateNav->setFixedHeight(S(35));
    left->addWidget(PanelDateNav);
    LabelListState = label(PanelDateNav, "LabelListState", QStringLiteral("全て"));
    LabelListState->setFont(WindowFonts::proportional(S(14), true));
    {
        QPalette navy = LabelListState->palette();
        navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
        LabelListState->setPalette(navy);
    }
    placeLabel(LabelListState, 8, 9);
    BtnKaikeiMi = button(PanelDateNav, "BtnKaikeiMi", QStringLiteral("受付中"));
    place(BtnKaikeiMi, 58, 4, 50, 25);
    BtnPrevDay = button(PanelDateNav, "BtnPrevDay", QStringLiteral("前日"));
    place(BtnPrevDay, 124, 4, 40, 25);
    BtnNextDay = button(PanelDateNav, "BtnNextDay", QStringLiteral("翌日"));
    place(BtnNextDay, 168, 4, 40, 25);
    BtnToday = button(PanelDateNav, "BtnToday", QStringLiteral("当日"));
    place(BtnToday, 212, 4, 40, 25);
    BtnClose = button(PanelDateNav, "BtnClose", QStringLiteral("閉じる"));
    place(BtnClose, 290, 4, 50, 25);

    GridPatient = GridView::setUp(new PatientGrid(PanelLeft), QStringLiteral("GridPatient"));
    left->addWidget(GridPatient, 1);

    // Main area: institutions on top, own-clinic and other-institution drugs below.
    PanelMain = container(this, "PanelMain");
    auto* main = flatBox<QVBoxLayout>(PanelMain);
    body->addWidget(PanelMain, 1);

    PanelTopGrid = panel(PanelMain, "PanelTopGrid");
    PanelTopGrid->setFixedHeight(S(140));
    auto* top = new QVBoxLayout(PanelTopGrid);
    top->setContentsMargins(1, 1, 1, 1);
    top->setSpacing(0);
    LabelJusinreki = label(PanelTopGrid, "LabelJusinreki", QStringLiteral("受診歴"));
    top->addWidget(LabelJusinreki);
    GridInstitution = GridView::setUp(new QTableWidget(PanelTopGrid), QStringLiteral("GridInstitution"));
    top->addWidget(GridInstitution, 1);
    main->addWidget(PanelTopGrid);

    PanelBottom = container(PanelMain, "PanelBottom");
    auto* bottom = flatBox<QHBoxLayout>(PanelBottom);
    main->addWidget(PanelBottom, 1);

    PanelBottomLeft = container(PanelBottom, "PanelBottomLeft");
    PanelBottomLeft->setFixedWidth(S(400));
    auto* bottomLeft = flatBox<QVBoxLayout>(PanelBottomLeft);
    bottom->addWidget(PanelBottomLeft);
    PanelSelfHeader = panel(PanelBottomLeft, "PanelSelfHeader");
    PanelSelfHeader->setFixedHeight(S(30));
    bottomLeft->addWidget(PanelSelfHeader);
    LabelSelfTitle = label(PanelSelfHeader, "LabelSelfTitle", QStringLiteral("自院薬歴"));
    placeLabel(LabelSelfTitle, 8, 9);
    LabelSelfMonth = label(PanelSelfHeader, "LabelSelfMonth", QString());
    place(LabelSelfMonth, 100, 9, 74, 16);
    BtnSelfPrevMonth = button(PanelSelfHeader, "BtnSelfPrevMonth", QStringLiteral("前月"));
    place(BtnSelfPrevMonth, 176, 3, 40, 25);
    BtnSelfNextMonth = button(PanelSelfHeader, "BtnSelfNextMonth", QStringLiteral("翌月"));
    place(BtnSelfNextMonth, 220, 3, 40, 25);
    BtnSelfAll = button(PanelSelfHeader, "BtnSelfAll", QStringLiteral("全て"));
    place(BtnSelfAll, 268, 3, 50, 25);
    BtnSelfPrint = button(PanelSelfHeader, "BtnSelfPrint", QStringLiteral("印刷"));
    place(BtnSelfPrint, 322, 3, 50, 25);
    MemoSelf = memo(PanelBottomLeft, "MemoSelf", WindowFonts::fixed(S(12)));
    bottomLeft->addWidget(MemoSelf, 1);

    PanelBottomRight = container(PanelBottom, "PanelBottomRight");
    auto* bottomRight = flatBox<QVBoxLayout>(PanelBottomRight);
    bottom->addWidget(PanelBottomRight, 1);
    PanelRightNav = panel(PanelBottomRight, "PanelRightNav");
    PanelRightNav->setFixedHeight(S(35));
    bottomRight->addWidget(PanelRightNav);
    BtnCopy = button(PanelRightNav, "BtnCopy", QStringLiteral("COPY"));
    place(BtnCopy, 8, 4, 55, 25);
    BtnPrint = button(PanelRightNav, "BtnPrint", QStringLiteral("印刷"));
    place(BtnPrint, 68, 4, 55, 25);
    BtnBack = button(PanelRightNav, "BtnBack", QStringLiteral("戻る"));
    place(BtnBack, 130, 4, 55, 25);
    BtnBack->hide();
    LabelTainName = label(PanelRightNav, "LabelTainName", QString());
    // Wide enough for an institution's name in the detail view, where BtnTainAll is hidden.
    place(LabelTainName, 250, 8, 135, 16);
    BtnTainAll = button(PanelRightNav, "BtnTainAll", QStringLiteral("全て"));
    place(BtnTainAll, 295, 4, 45, 22);
    LabelTainMonth = label(PanelRightNav, "LabelTainMonth", QString());
    place(LabelTainMonth, 390, 8, 130, 16);
    // The duplicate-medication hint: red, above the memo, never part of what is printed or
    // copied.
    LabelDupHint = label(PanelBottomRight, "LabelDupHint", QString());
    {
        QPalette red = LabelDupHint->palette();
        red.setColor(QPalette::WindowText, QColor(255, 0, 0));
        LabelDupHint->setPalette(red);
    }
    LabelDupHint->setContentsMargins(S(8), S(2), S(8), S(2));
    LabelDupHint->setTextFormat(Qt::PlainText);
    // A long line wraps at the pane's edge instead of widening the window.
    LabelDupHint->setWordWrap(true);
    LabelDupHint->hide();
    bottomRight->addWidget(LabelDupHint);
    MemoTain = memo(PanelBottomRight, "MemoTain", WindowFonts::fixed(S(12)));
    bottomRight->addWidget(MemoTain, 1);

    // Client area 1280 x 700 below the menu bar.
    resize(S(1280), S(700) + MainMenu1->sizeHint().height());

    connect(BtnPrevDay, &QPushButton::clicked, this, [this] { handle([this] { BtnPrevDayClick(); }); });
    connect(BtnNextDay, &QPushButton::clicked, this, [this] { handle([this] { BtnNextDayClick(); }); });
    connect(BtnToday, &QPushButton::clicked, this, [this] { handle([this] { BtnTodayClick(); }); });
    connect(BtnClose, &QPushButton::clicked, this, [this] { handle([this] { BtnCloseClick(); }); });
    connect(BtnKaikeiMi, &QPushButton::clicked, this, [this] { handle([this] { BtnKaikeiMiClick(); }); });
    connect(GridPatient, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { handle([this, row, col] { GridPatientSelectCell(row, col); }); });
    connect(GridPatient, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { handle([this, row] { GridPatientDblClick(row); }); });
    connect(BtnPDFY, &QPushButton::clicked, this, [this] { handle([this] { BtnPDFYClick(); }); });
    connect(BtnPDFT, &QPushButton::clicked, this, [this] { handle([this] { BtnPDFTClick(); }); });
    connect(GridInstitution, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { handle([this, row] { GridInstitutionDblClick(row); }); });
    connect(BtnTainAll, &QPushButton::clicked, this, [this] { handle([this] { BtnTainAllClick(); }); });
    connect(BtnBack, &QPushButton::clicked, this, [this] { handle([this] { BtnBackClick(); }); });
    connect(BtnSelfPrevMonth, &QPushButton::clicked, this, [this] { handle([this] { BtnSelfPrevMonthClick(); }); });
    connect(BtnSelfNextMonth, &QPushButton::clicked, this, [this] { handle([this] { BtnSelfNextMonthClick(); }); });
    connect(BtnSelfAll, &QPushButton::clicked, this, [this] { handle([this] { BtnSelfAllClick(); }); });
    connect(ComboBoxSearch, &QComboBox::currentIndexChanged, this,
            [this](int) { handle([this] { ComboBoxSearchChange(); }); });
    connect(BtnSearch, &QPushButton::clicked, this, [this] { handle([this] { BtnSearchClick(); }); });
    EditSearch->installEventFilter(this);
    connect(MenuVersion, &QAction::triggered, this, [this] { handle([this] { MenuVersionClick(); }); });
    connect(MenuWebORCA, &QAction::triggered, this, [this] { handle([this] { MenuWebORCAClick(); }); });
    connect(BtnCopy, &QPushButton::clicked, this, [this] { handle([this] { BtnCopyClick(); }); });
    connect(BtnPrint, &QPushButton::clicked, this, [this] { handle([this] { BtnPrintClick(); }); });
    connect(BtnSelfPrint, &QPushButton::clicked, this, [this] { handle([this] { BtnSelfPrintClick(); }); });
    connect(MenuExportTkk, &QAction::triggered, this, [this] { handle([this] { MenuExportTkkClick(); }); });
}

void TfrmDrugInfo::handle(const std::function<void()>& handler)
{
    // What the event loop delivers while an action waits for ORCA starts nothing inside it
    // (the window's input is dropped before it gets here; the timer's tick waits).
    if (m_actionGuard && m_actionGuard->waiting())
        return;
    const ActionRun action(*this);
    runHandler(m_ui, this, TimerRefresh, handler);
}

void TfrmDrugInfo::readActionSettings()
{
    m_settings = ActionSettings::read();
    m_panes->useSettings(m_settings); // the ORCA connection with them
}

void TfrmDrugInfo::suspendPatientGrid(bool suspend)
{
    // The list suspends inside a reload the timer has already suspended: only the outermost
    // resume draws again.
    if (suspend) {
        if (m_suspendDepth++ == 0)
            GridPatient->setUpdatesEnabled(false);
    } else if (m_suspendDepth > 0 && --m_suspendDepth == 0) {
        GridPatient->setUpdatesEnabled(true);
    }
}

void TfrmDrugInfo::drawPatientGrid()
{
    // The highlighted row is always the list's selectedRow().
    if (m_list)
        GridView::draw(GridPatient, m_list->grid(), m_list->selectedRow());
}

void TfrmDrugInfo::drawPatientSelection()
{
    if (m_list)
        GridView::drawSelection(GridPatient, m_list->grid(), m_list->selectedRow());
}

void TfrmDrugInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_showQueued || m_formShown)
        return;
    // The lists load once the window is on the screen, so the marks can be seen arriving.
    m_showQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_showQueued = false;
            if (!m_formShown && isVisible())
                handle([this] { FormShow(); });
        },
        Qt::QueuedConnection);
}

void TfrmDrugInfo::closeEvent(QCloseEvent* event)
{
    handle([this] { FormClose(); });
    QDialog::closeEvent(event);
}

void TfrmDrugInfo::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close this window (only its close button and the title bar do).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmDrugInfo::FormShow()
{
    m_formShown = true;
    m_panes->tain = TainHistory();
    m_list->marks().clear();
    ResetWindowState();
}

void TfrmDrugInfo::FormClose()
{
    m_panes->tain = TainHistory();
    m_list->marks().clear();
    TimerRefresh->stop();
    m_formShown = false;
}

void TfrmDrugInfo::ResetWindowState()
{
    const ActionRun action(*this);
    ReceptionList& list = *m_list;
    list.setCurrentDate(m_clock.today());
    list.setListMode(0);

    PatientPanes& panes = *m_panes;
    panes.tainPanel.FTainDetailMode = false;
    list.endSearch();
    panes.tainPanel.FTainAllMode = false;
    UpdateTainAllButton();

    list.selectRow(-1);

    panes.self.ResetForWindow(m_clock.today());
    panes.FTainMonth.clear();

    list.InitPatientGrid();
    ResetInstitutionGrid();
    panes.tainPanel.MemoTain.clear();

    ShowCurrentDate();
    UpdateSelfHeader();
    drawPanes();

    LoadDrugInfoSettings();

    // Without a URL the window opens empty and silent; the buttons warn.
    if (m_orca->hasUrl()) {
        if (isVisible())
            repaint();
        if (const Result<ReceptionList::LoadResult> loaded = list.LoadReceptionList(); !loaded) {
            showError(loaded.error());
            return;
        }
        drawPatientGrid();
    }
}

int TfrmDrugInfo::refreshSeconds(const QString& setting)
{
    bool ok = false;
    int seconds = trimText(setting).toInt(&ok);
    if (!ok)
        seconds = 60;
    return std::clamp(seconds, 10, 3600);
}

void TfrmDrugInfo::LoadDrugInfoSettings()
{
    const ActionRun action(*this);
    m_list->setSelfInstCd(m_settings.institutionCode);
    const int seconds = refreshSeconds(m_settings.refresh);
    const bool active = TimerRefresh->isActive();
    TimerRefresh->setInterval(seconds * 1000);
    if (active && !TimerRefresh->isActive())
        TimerRefresh->start();
}

void TfrmDrugInfo::ShowCurrentDate()
{
    LabelDate->setText(m_list->currentDate().toString(QStringLiteral("yyyy年MM月dd日")));
    LabelDate->adjustSize();
}

void TfrmDrugInfo::ResetInstitutionGrid()
{
    m_panes->tainPanel.ResetInstitutionGrid(m_panes->context);
    drawTainPane();
}

void TfrmDrugInfo::UpdateTainAllButton()
{
    m_panes->tainPanel.UpdateTainAllButton();
    drawTainPane();
}

void TfrmDrugInfo::UpdateSelfHeader()
{
    m_panes->self.UpdateSelfHeader();
    drawSelfPane();
}

void TfrmDrugInfo::drawTainPane()
{
    const TainPanel& tain = m_panes->tainPanel;
    GridView::draw(GridInstitution, tain.GridInstitution, tain.GridInstitution.selectedRow);
    GridInstitution->setVerticalScrollBarPolicy(tain.gridFit.verticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                                               : Qt::ScrollBarAlwaysOff);
    GridInstitution->setHorizontalScrollBarPolicy(tain.gridFit.horizontalScrollBar ? Qt::ScrollBarAsNeeded
                                                                                   : Qt::ScrollBarAlwaysOff);
    if (tain.gridFit.panelHeight > 0)
        PanelTopGrid->setFixedHeight(tain.gridFit.panelHeight);
    if (MemoTain->toPlainText() != memoDisplayText(tain.MemoTain))
        MemoTain->setPlainText(memoDisplayText(tain.MemoTain));
    LabelTainName->setText(tain.LabelTainName);
    LabelTainMonth->setText(tain.LabelTainMonth);
    BtnBack->setVisible(tain.BtnBackVisible);
    BtnTainAll->setVisible(tain.BtnTainAllVisible);
    BtnTainAll->setText(tain.BtnTainAllCaption);
    drawDupHint();
}

void TfrmDrugInfo::drawDupHint()
{
    const QStringList lines =
        m_panes->duplicateHintShown ? DuplicateHint::windowLines(m_panes->duplicateHints) : QStringList();
    LabelDupHint->setText(DuplicateHint::labelText(lines));
    LabelDupHint->setToolTip(lines.join(QLatin1Char('\n')));
    LabelDupHint->setVisible(!lines.isEmpty());
}

void TfrmDrugInfo::drawSelfPane()
{
    const SelfHistory& self = m_panes->self;
    LabelSelfMonth->setText(self.header.LabelSelfMonth);
    BtnSelfPrevMonth->setEnabled(self.header.monthButtonsEnabled);
    BtnSelfNextMonth->setEnabled(self.header.monthButtonsEnabled);
    BtnSelfAll->setText(self.header.BtnSelfAllCaption);
    const QString text = memoDisplayText(self.memoText());
    if (MemoSelf->toPlainText() != text)
        MemoSelf->setPlainText(text);
}

void TfrmDrugInfo::drawPanes()
{
    drawTainPane();
    drawSelfPane();
}

void TfrmDrugInfo::placePatientLabels()
{
    const PatientPanes& panes = *m_panes;
    Label1->setText(panes.Label1);
    Label2->setText(panes.Label2);
    LabelAge->setText(panes.LabelAge);
    // Label1 stays right-aligned at 8 + 50, growing to the left for a longer ID.
    const int width = std::max(ScaleForDpi(50), Label1->sizeHint().width());
    Label1->setGeometry(std::max(0, ScaleForDpi(58) - width), ScaleForDpi(72), width, Label1->sizeHint().height());
    Label2->adjustSize();
}

void TfrmDrugInfo::showError(const Error& error)
{
    ::showError(m_ui, TimerRefresh, error);
}

void TfrmDrugInfo::TimerRefreshTimer()
{
    const ActionRun action(*this);
    ReceptionList& list = *m_list;
    if (!m_orca->hasUrl() || list.searchActive() || list.currentDate() != m_clock.today())
        return;
    const QString remembered = list.selectedPatientId();

    suspendPatientGrid(true);
    struct Resume {
        TfrmDrugInfo& form;
        ~Resume()
        {
            form.suspendPatientGrid(false);
            form.drawPatientGrid();
            form.GridPatient->repaint();
        }
    } resume{*this};

    if (const Result<ReceptionList::LoadResult> loaded = list.LoadReceptionList(); !loaded) {
        showError(loaded.error());
        return;
    }
    if (!remembered.isEmpty())
        list.selectPatient(remembered);
}

void TfrmDrugInfo::refreshTick()
{
    // A reload never starts inside another action (while it waits for ORCA or shows a
    // message): the ticks that fall inside one give one reload after it.
    if (m_actionDepth > 0) {
        m_refreshDeferred = true;
        return;
    }
    handle([this] { TimerRefreshTimer(); });
}

void TfrmDrugInfo::queueDeferredRefresh()
{
    if (!m_refreshDeferred)
        return;
    m_refreshDeferred = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A timer stopped meanwhile (the window closed) wants no reload.
            if (TimerRefresh->isActive())
                refreshTick();
        },
        Qt::QueuedConnection);
}

void TfrmDrugInfo::moveDay(int days, bool today)
{
    const ActionRun action(*this);
    ReceptionList& list = *m_list;
    EditSearch->clear();
    list.endSearch();
    list.setCurrentDate(today ? m_clock.today() : list.currentDate().addDays(days));
    ShowCurrentDate();
    if (const Result<ReceptionList::LoadResult> loaded = list.LoadReceptionList(); !loaded) {
        showError(loaded.error());
        return;
    }
    drawPatientGrid();
}

void TfrmDrugInfo::BtnPrevDayClick()
{
    moveDay(-1, false);
}

void TfrmDrugInfo::BtnNextDayClick()
{
    moveDay(1, false);
}

void TfrmDrugInfo::BtnTodayClick()
{
    moveDay(0, true);
}

void TfrmDrugInfo::BtnCloseClick()
{
    close();
}

void TfrmDrugInfo::BtnKaikeiMiClick()
{
    const ActionRun action(*this);
    if (const Result<void> loaded = m_list->BtnKaikeiMiClick(); !loaded) {
        showError(loaded.error());
        return;
    }
    drawPatientGrid();
}

void TfrmDrugInfo::BtnPDFYClick()
{
    const ActionRun action(*this);
    OpenPatientPdf(m_ui, m_panes->FPatientID, QString::fromUtf16(kDrugInfoPdfMask),
                   QString::fromUtf16(kDrugInfoPdfNotFound));
}

void TfrmDrugInfo::BtnPDFTClick()
{
    const ActionRun action(*this);
    OpenPatientPdf(m_ui, m_panes->FPatientID, QString::fromUtf16(kCheckupPdfMask),
                   QString::fromUtf16(kCheckupPdfNotFound));
}

void TfrmDrugInfo::GridPatientDblClick()
{
    const ActionRun action(*this);
    const ReceptionList& list = *m_list;
    const int row = list.selectedRow();
    if (row <= 0 || row >= list.grid().rowCount())
        return;
    OpenPatient(list.grid().cell(1, row), list.grid().cell(2, row));
}

void TfrmDrugInfo::GridPatientDblClick(int row)
{
    // The header row is no patient, whichever row is selected.
    if (row < m_list->grid().fixedRows)
        return;
    GridPatientDblClick();
}

void TfrmDrugInfo::OpenPatient(const QString& id, const QString& name)
{
    const ActionRun action(*this);
    // No hint of the previous patient while this one loads.
    m_panes->duplicateHints.clear();
    drawDupHint();
    Result<void> opened;
    {
        const BusyScope busy(m_ui);
        opened = m_panes->OpenPatient(id, name);
    }
    // Every opening applies the settings its action read to the window (the list's own
    // institution code, the refresh interval), whichever step stopped it.
    LoadDrugInfoSettings();
    placePatientLabels();
    drawPanes();
    drawPatientGrid();
    if (!opened)
        showError(opened.error());
}

void TfrmDrugInfo::BtnTainAllClick()
{
    const ActionRun action(*this);
    const Result<void> shown = m_panes->BtnTainAllClick();
    drawTainPane();
    if (!shown)
        showError(shown.error());
}

void TfrmDrugInfo::BtnBackClick()
{
    const ActionRun action(*this);
    const Result<void> shown = m_panes->BtnBackClick();
    drawTainPane();
    if (!shown)
        showError(shown.error());
}

void TfrmDrugInfo::GridInstitutionDblClick(int row)
{
    m_panes->GridInstitutionDblClick(row);
    drawTainPane();
}

void TfrmDrugInfo::BtnSelfPrevMonthClick()
{
    const ActionRun action(*this);
    const BusyScope busy(m_ui);
    m_panes->BtnSelfPrevMonthClick();
    drawSelfPane();
}

void TfrmDrugInfo::BtnSelfNextMonthClick()
{
    const ActionRun action(*this);
    const BusyScope busy(m_ui);
    m_panes->BtnSelfNextMonthClick();
    drawSelfPane();
}

void TfrmDrugInfo::BtnSelfAllClick()
{
    const ActionRun action(*this);
    const BusyScope busy(m_ui);
    m_panes->BtnSelfAllClick();
    drawSelfPane();
}

void TfrmDrugInfo::ComboBoxSearchChange()
{
    EditSearch->clear();
    EditSearch->setInputMethodHints(searchInputHints(ComboBoxSearch->currentIndex()));
    // A hint alone leaves the input method on where the platform ignores hints (Windows):
    // switching it off for the widget is what closes it.
    EditSearch->setAttribute(Qt::WA_InputMethodEnabled, searchInputMethodEnabled(ComboBoxSearch->currentIndex()));
    EditSearch->setFocus();
}

bool TfrmDrugInfo::EditSearchKeyPress(int key)
{
    if (!startsSearch(key))
        return false;
    BtnSearchClick();
    return true;
}

void TfrmDrugInfo::BtnSearchClick()
{
    const ActionRun action(*this);
    const std::optional<SearchCommand> command = ::BtnSearchClick(ComboBoxSearch->currentIndex(), EditSearch->text());
    if (!command)
        return;
    PatientPanes::SearchResult result;
    {
        const BusyScope busy(m_ui);
        result = command->kind == SearchKind::ChartNumber ? m_panes->SearchByChartNumber(command->text)
                                                          : m_panes->SearchByName(command->text);
    }
    if (result.opened)
        LoadDrugInfoSettings(); // as every opening does
    drawPatientGrid();
    if (result.opened) {
        placePatientLabels();
        drawPanes();
    }
    if (result.message)
        m_ui.messageBox(result.message->kind, result.message->text, Ui::Buttons::Ok);
    if (result.error)
        showError(*result.error);
}

bool TfrmDrugInfo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditSearch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (startsSearch(key)) {
            handle([this, key] { EditSearchKeyPress(key); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmDrugInfo::GridPatientSelectCell(int row, int col)
{
    Q_UNUSED(col);
    // Selection is always allowed; the header row cannot be selected in the grid itself.
    if (row < m_list->grid().fixedRows)
        return;
    m_list->selectRow(row);
    drawPatientSelection();
}

void TfrmDrugInfo::MenuVersionClick()
{
    QString version = GetExeVersionText();
    if (version.isEmpty())
        version = QStringLiteral("(取得不可)");
    m_ui.messageBox(Ui::MessageKind::Information,
                    QStringLiteral("ヴェルモラ (WebORCA版)\r\n\r\nバージョン: ") + version + QStringLiteral("\r\n\r\n")
                        + InstallationTexts::load().Maker,
                    Ui::Buttons::Ok);
}

void TfrmDrugInfo::MenuWebORCAClick()
{
    const ActionRun action(*this);
    if (m_openSettings)
        m_openSettings(m_ui, this);
    // Closing the settings window is an action of its own: the settings are read again.
    readActionSettings();
    LoadDrugInfoSettings();
}

void TfrmDrugInfo::BtnCopyClick()
{
    // The memo's lines as MemoTain shows them, each followed by CR LF, as the clinics paste
    // them into other programs.
    QString text;
    for (const QString& line : memoLines(memoDisplayText(m_panes->tainPanel.MemoTain)))
        text += line + QString::fromUtf16(kLineEnd);
    m_ui.setClipboardText(text);
}

void TfrmDrugInfo::BtnPrintClick()
{
    const ActionRun action(*this);
    const TainPanel& tain = m_panes->tainPanel;
    PrintNotebook(memoLines(memoDisplayText(tain.MemoTain)), tain.FTainDetailMode ? tain.FSelectedInst : QString());
}

void TfrmDrugInfo::BtnSelfPrintClick()
{
    const ActionRun action(*this);
    PrintNotebook(memoLines(memoDisplayText(m_panes->self.memoText())), SelfInstitutionName());
}

void TfrmDrugInfo::PrintNotebook(const QStringList& lines, const QString& institutionName)
{
    Result<void> printed;
    {
        BusyScope busy(m_ui);
        printed = ::PrintNotebook(lines, institutionName, m_defaultPrinter);
    }
    if (printed)
        return;
    m_ui.messageBox(printed.error().code == kNothingToPrint ? Ui::MessageKind::Information : Ui::MessageKind::Error,
                    printed.error().message, Ui::Buttons::Ok);
}

QString TfrmDrugInfo::SelfInstitutionName() const
{
    return ::SelfInstitutionName(m_panes->tain.FPrescList, m_list->selfInstCd());
}

void TfrmDrugInfo::MenuExportTkkClick()
{
    const ActionRun action(*this);
    if (m_openExport)
        m_openExport(m_ui, this);
}
