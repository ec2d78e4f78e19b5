// SPDX-License-Identifier: MIT
// The Ui of the windows.
#include "QtUi.h"

#include "platform/ShellStart.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// Puts the program's questions and notices on screen through Qt, and passes clipboard, document
// and program requests on to the desktop. Each dialog runs modally, asks owner() for its parent as
// it opens, and returns once the user has closed it. The only state kept between calls is
// m_busyDepth, the number of override cursors set here and not yet restored.
struct BoxLook {
    QMessageBox::Icon icon;
    const char16_t* caption;
};

// The icons and the captions Japanese Windows gives the four kinds of message box.
BoxLook boxLook(Ui::MessageKind kind)
{
    switch (kind) {
    case Ui::MessageKind::Warning:
        return {QMessageBox::Warning, u"警告"};
    case Ui::MessageKind::Error:
        return {QMessageBox::Critical, u"エラー"};
    case Ui::MessageKind::Information:
        return {QMessageBox::Information, u"情報"};
    case Ui::MessageKind::Confirmation:
        return {QMessageBox::Question, u"確認"};
    }
    // Reached when no case matches; running off the end without a value would be undefined
    // behaviour.
    return {QMessageBox::Warning, u"警告"};
}

} // namespace

QWidget* QtUi::owner()
{
    // A modal dialog comes first so that a box opened from it is stacked on it and not on the
    // window beneath. With no active window either, the result is null and the dialog has no
    // parent.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

Ui::Answer QtUi::messageBox(MessageKind kind, const QString& text, Buttons buttons)
{
    const BoxLook look = boxLook(kind);
    // The texts carry CR LF; a message box breaks lines at LF.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(look.icon, QString::fromUtf16(look.caption), shown, QMessageBox::NoButton, owner());
    if (buttons == Buttons::YesNo) {
        box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
        QAbstractButton* no = box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole);
        box.exec();
        // Closing the box without a choice counts as No, so Yes is returned only when its button
        // was chosen.
        return box.clickedButton() == no || box.clickedButton() == nullptr ? Answer::No : Answer::Yes;
    }
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return Answer::Ok;
}

QString QtUi::openFileName(const QString& title, const QStringList& filters)
{
    // Qt separates name filters with ";;": "A (*.a)" and "B (*.b)" become "A (*.a);;B (*.b)".
    // Cancelling gives a null string.
    return QFileDialog::getOpenFileName(owner(), title, QString(), filters.join(QStringLiteral(";;")));
}

QString QtUi::saveFileName(const QString& title, const QStringList& filters, const QString& defaultName)
{
    return QFileDialog::getSaveFileName(owner(), title, defaultName, filters.join(QStringLiteral(";;")));
}

QString QtUi::folderName(const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(owner(), title, start);
}

std::optional<QString> QtUi::passwordPrompt(const QString& caption, const QString& prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner(), caption, prompt, QLineEdit::Password, QString(), &ok);
    // Cancelling gives nullopt, while accepting an empty field gives an empty string, so the
    // caller can tell them apart.
    if (!ok)
        return std::nullopt;
    return text;
}

void QtUi::setBusy(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_busyDepth;
    } else if (m_busyDepth > 0) {
        // Qt stacks override cursors, so each restore must match one set. After true, true, false
        // the depth is 1 and the wait cursor stays; a surplus false does nothing and cannot remove
        // a cursor set elsewhere.
        QApplication::restoreOverrideCursor();
        --m_busyDepth;
    }
}

void QtUi::resetBusy()
{
    while (m_busyDepth > 0)
        setBusy(false);
}

void QtUi::setClipboardText(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

bool QtUi::shellOpen(const QString& documentOrUrl)
{
    // A path of an existing file opens with the desktop's handler for its type; anything
    // else (https:, mailto:) is an address.
    const QFileInfo file(documentOrUrl);
    // The path is made absolute because a file URL carries no working directory to resolve a
    // relative one.
    const QUrl url = file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath()) : QUrl(documentOrUrl);
    return QDesktopServices::openUrl(url);
}

bool QtUi::shellExecute(const QString& program, const QString& parameters, const QString& verb)
{
    return ShellStart::startProgram(program, parameters, verb);
}
