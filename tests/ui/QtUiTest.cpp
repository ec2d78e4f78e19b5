// SPDX-License-Identifier: MIT
// The Qt Ui's message boxes: the caption and icon of each kind, the buttons and the answers.
#include "ui/QtUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Puts real modal message boxes through their paces without a user. The messageBox call blocks
// until its box is closed, so a timer started beforehand looks for the box from inside that wait,
// notes what it shows and then runs the action the test passed in, which closes it. What was seen
// comes back as the return value and the user's answer through the reference parameter; both tests
// check the two against a table of cases.
struct SeenBox {
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QStringList buttons;
};

// Shows one box through the Ui; `act` answers it once it is open. Returns what was seen.
SeenBox showBox(Ui::MessageKind kind, Ui::Buttons buttons, const std::function<void(QMessageBox&)>& act,
                Ui::Answer& answer)
{
    QtUi ui;
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The cast gives null while no modal widget is open and also when the open one is not a
        // message box; either way the next tick, 10 ms later, looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the box is read and answered, so that a later tick cannot list the
        // buttons twice or run the action again.
        poll.stop();
        seen.caption = box->windowTitle();
        seen.icon = box->icon();
        seen.text = box->text();
        for (const QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        // Sorting frees the expected lists from the order in which the box returns its buttons:
        // the yes/no pair comes out as "いいえ", "はい".
        seen.buttons.sort();
        act(*box);
    });
    poll.start();
    answer = ui.messageBox(kind, QStringLiteral("一行目\r\n二行目"), buttons);
    return seen;
}

QAbstractButton* buttonNamed(QMessageBox& box, const QString& text)
{
    for (QAbstractButton* b : box.buttons()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

TEST(QtUi, MessageBoxKinds_CaptionIconAndLineBreaks)
{
    struct Case {
        Ui::MessageKind kind;
        QString caption;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {Ui::MessageKind::Warning, QStringLiteral("警告"), QMessageBox::Warning},
        {Ui::MessageKind::Error, QStringLiteral("エラー"), QMessageBox::Critical},
        {Ui::MessageKind::Information, QStringLiteral("情報"), QMessageBox::Information},
        {Ui::MessageKind::Confirmation, QStringLiteral("確認"), QMessageBox::Question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // Cancel is not the expected answer of any case, so it cannot pass for a real one.
        Ui::Answer answer = Ui::Answer::Cancel;
        const SeenBox seen = showBox(
            c.kind, Ui::Buttons::Ok, [](QMessageBox& box) { buttonNamed(box, "OK")->click(); }, answer);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, "一行目\n二行目");
        EXPECT_EQ(seen.buttons, QStringList({"OK"}));
        EXPECT_EQ(answer, Ui::Answer::Ok);
    }
}

// A question is answered "はい" only by that button; "いいえ" and closing the box are "No".
TEST(QtUi, YesNoBox_AnswerOfEachWayOut)
{
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> act;
        Ui::Answer answer;
    };
    const Case cases[] = {
        {"はい", [](QMessageBox& box) { buttonNamed(box, QStringLiteral("はい"))->click(); }, Ui::Answer::Yes},
        {"いいえ", [](QMessageBox& box) { buttonNamed(box, QStringLiteral("いいえ"))->click(); }, Ui::Answer::No},
        {"closed", [](QMessageBox& box) { box.close(); }, Ui::Answer::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui::Answer answer = Ui::Answer::Cancel;
        const SeenBox seen = showBox(Ui::MessageKind::Confirmation, Ui::Buttons::YesNo, c.act, answer);
        EXPECT_EQ(seen.buttons, QStringList({"いいえ", "はい"}));
        EXPECT_EQ(answer, c.answer);
    }
}
