// SPDX-License-Identifier: MIT
// The handler boundary of the windows: no error leaves a handler, each is shown once.
#include "ui/HandlerBoundary.h"
#include "ui/QtUi.h"

#include "RecordingUi.h"

#include "core/Log.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

TEST(HandlerBoundary, EveryKindOfError_OneErrorBoxWithItsMessage_TitleRestored)
{
    struct Case {
        const char* what;
        std::function<void()> handler;
        QString message; // the error box's text; empty: no box
    };
    const Case cases[] = {
        {"no error", [] {}, {}},
        {"a file error",
         [] {
             throw ErrorException(Error{ErrorKind::File, 0, QStringLiteral("ログファイルに書き込めません。")});
         },
         QStringLiteral("ログファイルに書き込めません。")},
        {"a standard exception", [] { throw std::runtime_error("connection refused"); },
         QStringLiteral("connection refused")},
        {"anything else", [] { throw 42; }, QStringLiteral("予期しないエラーが発生しました。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingUi ui;
        QDialog window;
        window.setWindowTitle(QStringLiteral("ヴェルモラ"));
        const bool ok = runHandler(ui, &window, nullptr, [&] {
            window.setWindowTitle(QStringLiteral("読み込み中…"));
            c.handler();
            window.setWindowTitle(QStringLiteral("ヴェルモラ"));
        });
        EXPECT_EQ(ok, c.message.isEmpty());
        EXPECT_EQ(window.windowTitle(), "ヴェルモラ");
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ui.messages.isEmpty());
            continue;
        }
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Error);
        EXPECT_EQ(ui.messages[0].buttons, Ui::Buttons::Ok);
        EXPECT_EQ(ui.messages[0].text, c.message);
    }
}

// A handler that ends by an error in the middle of its busy scopes leaves no hourglass behind:
// the boundary takes off every busy cursor the Qt Ui set, before the error box opens.
TEST(HandlerBoundary, QtUi_BusyCursorOffAfterAnError)
{
    QtUi ui;
    bool cursorDuringBox = true;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            cursorDuringBox = QApplication::overrideCursor() != nullptr;
            box->close();
        }
    });
    closer.start();

    const bool ok = runHandler(ui, nullptr, nullptr, [&] {
        ui.setBusy(true);
        ui.setBusy(true);
        throw std::runtime_error("failed while busy");
    });
    closer.stop();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(cursorDuringBox);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A later busy scope still works as a pair.
    ui.setBusy(true);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ui.setBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
