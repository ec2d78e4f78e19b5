// SPDX-License-Identifier: MIT
// The contact window.
#include "TfrmContact.h"

#include "core/Settings.h"
#include "core/Ui.h"
#include "ui/HandlerBoundary.h"
#include "ui/ScreenDpi.h"
#include "ui/WindowFonts.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

void navy(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label->setPalette(palette);
}

} // namespace

TfrmContact::TfrmContact(Ui& ui, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint)
    , m_ui(ui)
    , m_texts(InstallationTexts::load())
{
    setObjectName(QStringLiteral("frmContact"));
    setWindowTitle(QStringLiteral("お問い合わせ"));
    const auto S = [this](int n) { return ScaleForDpi(n, *this); };
    setFont(WindowFonts::proportional(S(12)));
    setFixedSize(S(480), S(420));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    const auto addLabel = [&](const char* name, const QString& text, int x, int y, int width, int height) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(S(x), S(y), S(width), S(height));
        return l;
    };
    const auto addLine = [&](const char* name, int y) {
        auto* line = new QFrame(this);
        line->setObjectName(QLatin1String(name));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(S(16), S(y), S(448), S(2));
        return line;
    };
    const auto addButton = [&](const char* name, const QString& caption, int x, int y, int width) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setGeometry(S(x), S(y), S(width), S(28));
        return b;
    };

    LabelTitle = addLabel("LabelTitle", QStringLiteral("お問い合わせ"), 16, 10, 300, 28);
    LabelTitle->setFont(WindowFonts::proportional(S(18), true));
    BevelLine1 = addLine("BevelLine1", 44);
    LabelSupportTitle = addLabel("LabelSupportTitle", QStringLiteral("[サポート窓口]"), 16, 56, 300, 18);
    LabelSupportTitle->setFont(WindowFonts::proportional(S(12), true));
    navy(LabelSupportTitle);
    LabelOrgName = addLabel("LabelOrgName", m_texts.OrgName, 32, 78, 432, 18);
    LabelOrgName->setFont(WindowFonts::proportional(S(12), true));
    LabelAddress1 = addLabel("LabelAddress1", m_texts.Address, 32, 98, 432, 18);
    LabelTel = addLabel("LabelTel", m_texts.Tel, 32, 118, 432, 18);
    LabelHours = addLabel("LabelHours", m_texts.Hours, 32, 138, 432, 18);

    // The address is a link: blue, underlined, a hand over it, a click writes a mail.
    LabelEmail = addLabel("LabelEmail", QString(), 32, 162, 260, 18);
    if (m_texts.Email.isEmpty()) {
        LabelEmail->setText(QStringLiteral("（メールアドレス未設定）"));
    } else {
        LabelEmail->setTextFormat(Qt::RichText);
        LabelEmail->setText(QStringLiteral("<a href=\"mail\" style=\"color:#0000ff; text-decoration:underline\">%1</a>")
                                .arg(m_texts.Email.toHtmlEscaped()));
        LabelEmail->setCursor(Qt::PointingHandCursor);
        connect(LabelEmail, &QLabel::linkActivated, this, [this] { handle([this] { LabelEmailClick(); }); });
    }
    BtnEmail = addButton("BtnEmail", QStringLiteral("メール送信"), 300, 156, 100);
    BtnEmail->setEnabled(!m_texts.Email.isEmpty());

    BevelLine2 = addLine("BevelLine2", 196);
    LabelManualTitle = addLabel("LabelManualTitle", QStringLiteral("[マニュアル]"), 16, 208, 300, 18);
    LabelManualTitle->setFont(WindowFonts::proportional(S(12), true));
    navy(LabelManualTitle);
    BtnManual = addButton("BtnManual", QStringLiteral("ヴェルモラマニュアルを開く"), 32, 230, 220);

    LabelWebTitle = addLabel("LabelWebTitle", QStringLiteral("[Webサイト]"), 16, 272, 300, 18);
    LabelWebTitle->setFont(WindowFonts::proportional(S(12), true));
    navy(LabelWebTitle);
    LabelWebUrl = addLabel("LabelWebUrl", m_texts.WebText, 32, 294, 432, 34);
    LabelWebUrl->setWordWrap(true);
    BtnWeb = addButton("BtnWeb", QStringLiteral("Webサイトを開く"), 32, 332, 160);

    BtnClose = addButton("BtnClose", QStringLiteral("閉じる"), 376, 380, 88);
    BtnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    connect(BtnEmail, &QPushButton::clicked, this, [this] { handle([this] { BtnEmailClick(); }); });
    connect(BtnManual, &QPushButton::clicked, this, [this] { handle([this] { BtnManualClick(); }); });
    connect(BtnWeb, &QPushButton::clicked, this, [this] { handle([this] { BtnWebClick(); }); });
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmContact::~TfrmContact() = default;

void TfrmContact::handle(const std::function<void()>& handler)
{
    runHandler(m_ui, this, nullptr, handler);
}

QString TfrmContact::manualPath()
{
    return installFolder() + QStringLiteral("マニュアル/ヴェルモラマニュアル.pdf");
}

void TfrmContact::BtnManualClick()
{
    const QString path = manualPath();
    if (QFileInfo(path).isFile())
        m_ui.shellOpen(path);
    else
        m_ui.messageBox(Ui::MessageKind::Warning, QStringLiteral("マニュアルファイルが見つかりません。\r\n") + path,
                        Ui::Buttons::Ok);
}

void TfrmContact::BtnWebClick()
{
    m_ui.shellOpen(m_texts.webUrl());
}

void TfrmContact::BtnEmailClick()
{
    if (!m_texts.Email.isEmpty())
        m_ui.shellOpen(QStringLiteral("mailto:") + m_texts.Email);
}

void TfrmContact::LabelEmailClick()
{
    BtnEmailClick();
}
