// SPDX-License-Identifier: MIT
// The launcher.
#include "TfrmMain.h"

#include "Launcher.h"
#include "TfrmContact.h"

#include "core/Clock.h"
#include "core/InstallationTexts.h"
#include "core/Ui.h"
#include "druginfo/TfrmDrugInfo.h"
#include "ui/HandlerBoundary.h"
#include "ui/ScreenDpi.h"
#include "ui/WindowFonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

// The class name of an error, as the error box names it.
QString errorClassName(const std::exception& error)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(error).name());
    std::free(demangled);
    return name;
}

} // namespace

TfrmMain::TfrmMain(Ui& ui, WindowOpener openSettings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_ui(ui)
    , m_openSettings(std::move(openSettings))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("ヴェルモラ"));
    const auto S = [this](int n) { return ScaleForDpi(n, *this); };
    setFont(WindowFonts::proportional(S(12)));
    setFixedSize(S(420), S(320));

    const InstallationTexts texts = InstallationTexts::load();

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("閉じる"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(S(330), S(8), S(75), S(25));
    Button1 = new QPushButton(QStringLiteral("患者薬剤情報"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(S(160), S(48), S(100), S(45));
    Button2 = new QPushButton(QStringLiteral("詳細設定"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(S(160), S(118), S(100), S(45));
    Button3 = new QPushButton(QStringLiteral("お問い合わせ"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(S(160), S(190), S(100), S(45));

    // The maker's name line over the version, bottom left; the provider bottom right.
    Label1 = new QLabel(QStringLiteral("開発・提供元"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(S(8), S(256), S(200), S(16));
    Label2 = new QLabel(texts.Maker, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(S(8), S(274), S(200), S(16));
    LabelVersion = new QLabel(QStringLiteral("Version 1.0.0.0"), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setGeometry(S(8), S(296), S(200), S(16));
    LabelProvide = new QLabel(texts.Provider, this);
    LabelProvide->setObjectName(QStringLiteral("LabelProvide"));
    LabelProvide->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelProvide->setGeometry(S(212), S(296), S(200), S(16));

    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    connect(Button1, &QPushButton::clicked, this, [this] { handle([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { handle([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { handle([this] { Button3Click(); }); });

    // Centred on the screen; the windows it opens centre over it.
    if (const QScreen* target = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), target->availableGeometry()));

    handle([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::handle(const std::function<void()>& handler)
{
    runHandler(m_ui, this, nullptr, handler);
}

void TfrmMain::FormCreate()
{
    const QString version = GetExeVersionText();
    if (!version.isEmpty())
        LabelVersion->setText(QStringLiteral("Version ") + version);
}

void TfrmMain::Button1Click()
{
    std::unique_ptr<TfrmDrugInfo> form;
    m_ui.setBusy(true);
    try {
        form =
            std::make_unique<TfrmDrugInfo>(m_ui, Clock::system(), nullptr, m_openSettings, exportWindowOpener(), this);
    } catch (const std::exception& error) {
        m_ui.setBusy(false);
        m_ui.messageBox(Ui::MessageKind::Error,
                        QStringLiteral("患者薬剤情報フォームの生成に失敗しました。\r\n") + errorClassName(error)
                            + QStringLiteral(": ") + QString::fromUtf8(error.what()),
                        Ui::Buttons::Ok);
        return;
    }
    m_ui.setBusy(false);
    m_drugInfo = form.get();
    struct Clear {
        QWidget*& ref;
        ~Clear() { ref = nullptr; }
    } clear{m_drugInfo};
    form->setWindowModality(Qt::ApplicationModal);
    form->exec();
}

void TfrmMain::Button2Click()
{
    if (m_openSettings)
        m_openSettings(m_ui, this);
}

void TfrmMain::Button3Click()
{
    TfrmContact contact(m_ui, this);
    contact.exec();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The launcher is the main window: closing it ends the message loop and the program.
    event->accept();
}
