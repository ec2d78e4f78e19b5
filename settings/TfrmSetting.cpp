// SPDX-License-Identifier: MIT
// The settings window "WebORCA設定": connection, API user and key, PDF folder, update method.
#include "TfrmSetting.h"

#include "CertificateImport.h"
#include "UpdateNow.h"
#include "core/Log.h"
#include "core/TextRules.h"
#include "core/Ui.h"
#include "ui/HandlerBoundary.h"
#include "ui/ScreenDpi.h"
#include "ui/WindowFonts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Builds the settings form in code, fills it from the stored settings and writes it back on
// closing. The constructor creates the controls before it sets any value; the first show event
// then loads the settings, and done saves them through FormClose. values and setValues are the
// bridge between the controls and SettingValues, so testing, checking and saving work on what is
// on screen. The connection test and the certificate import share the HTTP client in m_test, which
// lets an import drop the connections a test left open.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

TfrmSetting::TfrmSetting(Ui& ui, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
{
    setObjectName(QStringLiteral("frmSetting"));
    setWindowTitle(QStringLiteral("WebORCA設定"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Must come before setValues and Memo1, which use the control pointers created here.
    buildControls();
    // FormCreate: the defaults until FormShow loads the settings.
    setValues(SettingValues::defaults());
    Memo1->clear();
    // The default way to end the program. close() comes first, so that a visible window still
    // saves through done before the event loop is told to quit.
    m_endProgram = [this] {
        close();
        QCoreApplication::quit();
    };
}

TfrmSetting::~TfrmSetting() = default;

// Replaces the whole default, its close() included: the new function is then responsible for
// closing the window too.
void TfrmSetting::setEndProgram(std::function<void()> endProgram)
{
    m_endProgram = std::move(endProgram);
}

int TfrmSetting::ScaleForDpi(int n) const
{
    // The leading :: is needed: the member of the same name hides the free function that takes the
    // widget.
    return ::ScaleForDpi(n, *this);
}

// Positions and sizes are written unscaled and pass through ScaleForDpi exactly once, in the
// helpers below. The signals are connected last, when all controls exist.
void TfrmSetting::buildControls()
{
    setFont(WindowFonts::proportional(ScaleForDpi(12)));
    setFixedSize(ScaleForDpi(560), ScaleForDpi(365));

    const int editHeight = ScaleForDpi(21);
    auto place = [this](QWidget* w, int left, int top, int width = -1, int height = -1) {
        w->setParent(this);
        // Without a width the control takes the natural size of its text, as the labels and radio
        // buttons do.
        if (width < 0) {
            w->adjustSize();
            w->move(ScaleForDpi(left), ScaleForDpi(top));
        } else {
            w->setGeometry(ScaleForDpi(left), ScaleForDpi(top), ScaleForDpi(width), ScaleForDpi(height));
        }
    };
    auto label = [&](const char* name, const QString& text, int left, int top) {
        QLabel* l = named(new QLabel(text, this), name);
        place(l, left, top);
        return l;
    };
    auto edit = [&](const char* name, int left, int top, int width) {
        QLineEdit* e = named(new QLineEdit(this), name);
        // Does not use place(), because editHeight is already scaled and would be scaled a second
        // time there.
        e->setGeometry(ScaleForDpi(left), ScaleForDpi(top), ScaleForDpi(width), editHeight);
        return e;
    };
    auto button = [&](const char* name, const QString& text, int left, int top, int width, int height) {
        QPushButton* b = named(new QPushButton(text, this), name);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in an edit
        // field would then click one of them.
        b->setAutoDefault(false);
        place(b, left, top, width, height);
        return b;
    };
    auto radio = [&](const char* name, const QString& text, int left, int top) {
        QRadioButton* r = named(new QRadioButton(text, this), name);
        place(r, left, top);
        return r;
    };

    Label5 = label("Label5", QStringLiteral("URL"), 16, 16);
    Edit1 = edit("Edit1", 100, 14, 400);

    RadioButton1 = radio("RadioButton1", QStringLiteral("クラウド"), 16, 48);
    RadioButton2 = radio("RadioButton2", QStringLiteral("オンプレミス"), 130, 48);
    // The four radio buttons share the dialog as parent and would exclude each other as one set. A
    // group per pair keeps the connection kind and the update method independent.
    m_connectionKind = new QButtonGroup(this);
    m_connectionKind->addButton(RadioButton1);
    m_connectionKind->addButton(RadioButton2);
    Edit8 = edit("Edit8", 100, 46, 340);
    Edit8->setVisible(false);

    Label1 = label("Label1", QStringLiteral("APIキー："), 16, 82);
    // The label is sized once, for its first text, but RadioButton2Click later gives it a longer
    // one. From 16 the width of 80 reaches 96, just short of the edit field at 100.
    Label1->setMinimumWidth(ScaleForDpi(80));
    Edit6 = edit("Edit6", 100, 80, 200);
    // The key is a password: shown masked, never in the clear.
    Edit6->setEchoMode(QLineEdit::Password);
    Button3 = button("Button3", QStringLiteral("接続テスト"), 316, 80, 80, 25);

    Label4 = label("Label4", QStringLiteral("APIユーザー："), 16, 114);
    Edit5 = edit("Edit5", 100, 112, 200);
    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    place(Memo1, 316, 110, 230, 60);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Label3 = label("Label3", QStringLiteral("IPアドレス"), 16, 150);
    Edit10 = edit("Edit10", 100, 148, 200);
    // Only the on-premises choice shows the address.
    Label3->setVisible(false);
    Edit10->setVisible(false);

    Label6 = label("Label6", QStringLiteral("PDF保存先："), 16, 178);
    Edit9 = edit("Edit9", 100, 176, 340);
    Button8 = button("Button8", QStringLiteral("参照"), 448, 176, 50, 25);

    Label7 = label("Label7", QStringLiteral("医療機関CD:"), 16, 212);
    Edit11 = edit("Edit11", 100, 210, 100);
    // The limit also holds for setText, so a longer stored code is shown with its first seven
    // characters.
    Edit11->setMaxLength(7);
    Edit11->setAttribute(Qt::WA_InputMethodEnabled, false);
    Label8 = label("Label8", QStringLiteral("更新間隔(秒):"), 220, 212);
    Edit12 = edit("Edit12", 300, 210, 50);
    Edit12->setMaxLength(4);
    // Without the input method, keys arrive as typed and not as Japanese composition. Nothing here
    // restricts the text to digits; four characters allow at most 9999 seconds.
    Edit12->setAttribute(Qt::WA_InputMethodEnabled, false);

    BtnImportCert = button("BtnImportCert", QStringLiteral("証明書インポート"), 16, 248, 160, 25);

    LblUpdate = label("LblUpdate", QStringLiteral("更新方法："), 16, 290);
    RbUpdAuto = radio("RbUpdAuto", QStringLiteral("自動更新"), 100, 288);
    RbUpdManual = radio("RbUpdManual", QStringLiteral("手動更新"), 200, 288);
    m_updateMethod = new QButtonGroup(this);
    m_updateMethod->addButton(RbUpdAuto);
    m_updateMethod->addButton(RbUpdManual);
    BtnUpdateNow = button("BtnUpdateNow", QStringLiteral("今すぐ更新を確認"), 300, 284, 140, 25);

    Button6 = button("Button6", QStringLiteral("保存して閉じる"), 440, 325, 100, 30);

    // Selecting a connection kind, by the user or by loading, adapts the form.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        // A change of choice emits toggled for both buttons; only the one switched on may adapt
        // the form.
        if (on)
            handle([this] { RadioButton1Click(); });
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            handle([this] { RadioButton2Click(); });
    });
    connect(RbUpdAuto, &QRadioButton::clicked, this, [this] { RbUpdAutoClick(); });
    connect(RbUpdManual, &QRadioButton::clicked, this, [this] { RbUpdManualClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { handle([this] { Button3Click(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { handle([this] { Button6Click(); }); });
    connect(Button8, &QPushButton::clicked, this, [this] { handle([this] { Button8Click(); }); });
    connect(BtnImportCert, &QPushButton::clicked, this, [this] { handle([this] { BtnImportCertClick(); }); });
    connect(BtnUpdateNow, &QPushButton::clicked, this, [this] { handle([this] { BtnUpdateNowClick(); }); });
}

// The common way into the handlers: runHandler gets the Ui and this window along with the work, so
// a new slot should be connected through here as well.
void TfrmSetting::handle(const std::function<void()>& handler)
{
    runHandler(m_ui, this, nullptr, handler);
}

// Returns the texts exactly as typed. Trimming is left to the users of the values, such as
// Button3Click and pdfFolderForSaving.
SettingValues TfrmSetting::values() const
{
    SettingValues v;
    v.URL = Edit1->text();
    v.API = Edit8->text();
    v.APIKEY = Edit6->text();
    v.APIUSER = Edit5->text();
    v.SAVETXT = Edit9->text();
    v.IPADR = Edit10->text();
    v.KIKANCD = Edit11->text();
    v.REFRESH = Edit12->text();
    v.CHCK = RadioButton1->isChecked() ? ConnectionKind::Cloud
        : RadioButton2->isChecked()    ? ConnectionKind::OnPremises
                                       : ConnectionKind::Unset;
    v.MODE = RbUpdManual->isChecked() ? UpdateMode::Manual : UpdateMode::Automatic;
    return v;
}

void TfrmSetting::setValues(const SettingValues& v)
{
    Edit1->setText(v.URL);
    Edit8->setText(v.API);
    Edit6->setText(v.APIKEY);
    Edit5->setText(v.APIUSER);
    Edit9->setText(v.SAVETXT);
    Edit10->setText(v.IPADR);
    Edit11->setText(v.KIKANCD);
    Edit12->setText(v.REFRESH);

    // Both connection kinds cleared first: an unknown [COKBN] CHCK selects neither.
    m_connectionKind->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, hence the switch around these
    // lines. Clearing also makes a repeated choice count as a change, so toggled fires and the
    // form is adapted again.
    RadioButton1->setChecked(false);
    RadioButton2->setChecked(false);
    m_connectionKind->setExclusive(true);
    if (v.CHCK == ConnectionKind::Cloud)
        RadioButton1->setChecked(true);
    else if (v.CHCK == ConnectionKind::OnPremises)
        RadioButton2->setChecked(true);

    m_updateMethod->setExclusive(false);
    // Exactly one of the two conditions is true, so the pair is consistent again before
    // exclusivity returns.
    RbUpdAuto->setChecked(v.MODE == UpdateMode::Automatic);
    RbUpdManual->setChecked(v.MODE == UpdateMode::Manual);
    m_updateMethod->setExclusive(true);
}

void TfrmSetting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs once per opening.
    if (!m_shown) {
        // Set before FormShow runs, so a show event arriving meanwhile cannot load twice.
        // Restoring a minimised window also sends a show event, and loading again then would
        // overwrite what the user has typed.
        m_shown = true;
        handle([this] { FormShow(); });
    }
}

void TfrmSetting::FormShow()
{
    setValues(SettingValues::load());
    BtnUpdateNow->setEnabled(UpdateNow::quorvelExists());
}

void TfrmSetting::FormClose()
{
    const QStringList errors = values().save();
    if (errors.isEmpty())
        return;
    // A setting that could not be written must not look saved.
    const QString text = QStringLiteral("設定を保存できませんでした。\r\n") + errors.join(QStringLiteral("\r\n"));
    WriteLog(text);
    m_ui.messageBox(Ui::MessageKind::Error, text);
}

void TfrmSetting::done(int result)
{
    // Every way of closing saves: the button, the close box, Escape and the program's end.
    handle([this] { FormClose(); });
    // Reached whether or not every write succeeded: a failed save is reported but does not hold
    // the window open.
    QDialog::done(result);
}

void TfrmSetting::RadioButton1Click()
{
    if (!RadioButton1->isChecked())
        return;
    Label3->setVisible(false);
    Edit10->setVisible(false);
    Label1->setText(QStringLiteral("APIキー："));
}

// The same field, Edit6, holds the API key for the cloud and the password on-premises; only its
// caption changes, and both are saved as APIKEY.
void TfrmSetting::RadioButton2Click()
{
    if (!RadioButton2->isChecked())
        return;
    Label3->setVisible(true);
    Edit10->setVisible(true);
    Label1->setText(QStringLiteral("パスワード："));
}

void TfrmSetting::Button3Click()
{
    const ConnectionTest::Outcome outcome =
        m_test.ORCALogin(values(), trimText(Edit5->text()), trimText(Edit6->text()));
    // Memo1 is where the test reports; a log it could not write to is said there, under the
    // result, and never in a box of its own.
    QString memo = outcome.memo;
    if (const std::optional<Error> failure = takeLogFailure())
        memo += QStringLiteral("\n") + logFailureWarning(*failure);
    Memo1->setPlainText(memo);
    const QString box = ConnectionTest::adviceBoxText(outcome);
    if (!box.isEmpty())
        m_ui.messageBox(Ui::MessageKind::Error, box);
}

void TfrmSetting::Button6Click()
{
    // Only this button checks for the address; the other ways of closing go straight to done.
    // accept() leads there as well, so nothing is saved here.
    if (values().addressMissing()) {
        m_ui.messageBox(Ui::MessageKind::Warning, SettingValues::addressMissingMessage());
        return;
    }
    accept();
}

void TfrmSetting::Button8Click()
{
    const QString current = trimText(Edit9->text());
    const QString chosen = m_ui.folderName(QStringLiteral("PDF保存先フォルダを指定してください"), current);
    // An empty name means that no folder was chosen, and the present one stays.
    if (chosen.isEmpty())
        return;
    // Shows the folder in the form in which save would write it.
    Edit9->setText(SettingValues::pdfFolderForSaving(chosen));
}

void TfrmSetting::BtnImportCertClick()
{
    // After an import the next test must make a new handshake, or a resumed TLS session
    // would skip the server's request for the new certificate.
    CertificateImport import(m_ui, [this] { m_test.NetHTTPClient1().dropConnections(); });
    import.BtnImportCertClick();
}

// Passes on saving and ending as two callbacks, so UpdateNow needs no knowledge of this window.
// With the default ending, close() leads to done, which saves the values on screen once more.
void TfrmSetting::BtnUpdateNowClick()
{
    UpdateNow::BtnUpdateNowClick(
        m_ui, [this] { FormClose(); }, m_endProgram);
}
