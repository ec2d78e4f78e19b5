// SPDX-License-Identifier: MIT
// The update choice dialog "マスター更新の確認".
#include "TfrmCfmDsp.h"

#include "core/InstallationTexts.h"
#include "core/Ui.h"
#include "ui/HandlerBoundary.h"
#include "ui/ScreenDpi.h"
#include "ui/WindowFonts.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

namespace {

// setFamilies replaces the whole family list, so the family that WindowFonts::proportional chose
// is passed again as the second entry. Without it the fallback would be lost.
QFont tahoma(int pixelSize)
{
    QFont font = WindowFonts::proportional(pixelSize);
    // Tahoma as the design names it; Japanese text falls back to the desktop's Japanese font.
    font.setFamilies({QStringLiteral("Tahoma"), font.family()});
    return font;
}

} // namespace

// Builds the widgets once; FormShow later replaces the texts for the case at hand. The window
// flags ask for a title but no close button, yet Esc can still reject the dialog, and minResult
// then keeps the 0 that DspSet gave it.
TfrmCfmDsp::TfrmCfmDsp(Ui& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ui(ui)
{
    setObjectName(QStringLiteral("frmCfmDsp"));
    setWindowTitle(QStringLiteral("マスター更新の確認"));
    // Sizes and positions are design units that pass through S. A raw number in a setGeometry call
    // would be out of place as soon as the screen scales.
    const auto S = [this](int n) { return ScaleForDpi(n, *this); };
    setFont(tahoma(S(11)));
    setFixedSize(S(438), S(290));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(tahoma(S(16)));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(S(72), S(24), S(293), S(19));
    Label2 = new QLabel(QStringLiteral("今回はプログラム更新とマスター更新があり、選択できます。"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(tahoma(S(15)));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(S(25), S(75), S(380), S(18));

    // Both radio buttons are children of this box, which makes them exclusive of each other and
    // their coordinates relative to the box, not to the dialog.
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(S(92), S(99), S(261), S(56));
    RadioButton1 = new QRadioButton(QStringLiteral("バージョンアップを実施する（マスター更新含む）"), GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(S(8), S(6), S(250), S(20));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("マスター更新のみ実施する"), GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(S(8), S(30), S(250), S(20));

    Label5 = new QLabel(QStringLiteral("詳しくはこちらをご参照ください"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(S(40), S(192), S(190), S(20));
    Label6 = new QLabel(QStringLiteral("==>"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(S(232), S(192), S(30), S(20));
    Button2 = new QPushButton(QStringLiteral("ヴェルモラサイトへ"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(S(266), S(188), S(132), S(27));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(S(181), S(245), S(75), S(27));
    Button1->setDefault(true);

    connect(Button1, &QPushButton::clicked, this,
            [this] { runHandler(m_ui, this, nullptr, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { runHandler(m_ui, this, nullptr, [this] { Button2Click(); }); });
}

TfrmCfmDsp::~TfrmCfmDsp() = default;

// Can be called again on the same object: the case and minResult are set anew before the texts are
// chosen. The radio buttons are not reset, so a second call starts with the last selection.
int TfrmCfmDsp::DspSet(int pinPKbn, int pinMKbn)
{
    minPKbn = pinPKbn;
    minMKbn = pinMKbn;
    minResult = 0;
    FormShow();
    if (const QScreen* target = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), target->availableGeometry()));
    // Blocks until the dialog closes. Only Button1Click changes minResult meanwhile.
    exec();
    return minResult;
}

// The case with both updates has to be tested first, since the two later branches look at one
// value each. With neither value 1 the texts stay as they were.
void TfrmCfmDsp::FormShow()
{
    if (minPKbn == 1 && minMKbn == 1) {
        Label1->setText(QStringLiteral("プログラム更新とマスター更新のお知らせです"));
        Label2->setText(QStringLiteral("プログラム更新とマスター更新のどちらかを選択できます"));
        RadioButton1->setText(QStringLiteral("プログラム更新とマスター更新を実施する"));
        RadioButton2->setText(QStringLiteral("マスター更新のみ実施する"));
    } else if (minPKbn == 1) {
        Label1->setText(QStringLiteral("プログラム更新のお知らせです"));
        Label2->setText(QStringLiteral("今回はプログラム更新のみです"));
        RadioButton1->setText(QStringLiteral("プログラム更新を実施する"));
        RadioButton2->setText(QStringLiteral("プログラム更新を実施しない"));
    } else if (minMKbn == 1) {
        Label1->setText(QStringLiteral("マスター更新のお知らせです"));
        Label2->setText(QStringLiteral("今回はマスター更新のみです"));
        RadioButton1->setText(QStringLiteral("マスター更新を実施する"));
        RadioButton2->setText(QString());
    }
}

// Turns the selected radio button into the result that DspSet returns.
void TfrmCfmDsp::Button1Click()
{
    if (RadioButton1->isChecked())
        minResult = 1;
    if (RadioButton2->isChecked())
        minResult = 2;
    // Must come after the two assignments above. With only a program update the second button
    // reads as a refusal: for minPKbn 1 and minMKbn 0 it first gives 2, and this turns it into 0.
    if (minPKbn == 1 && minMKbn != 1 && RadioButton2->isChecked())
        minResult = 0;
    accept();
}

// Does not call accept, so the dialog stays open and the choice is still to be made.
void TfrmCfmDsp::Button2Click()
{
    // A page that does not open is no reason to stop the choice.
    m_ui.shellOpen(InstallationTexts::load().webUrl());
}
