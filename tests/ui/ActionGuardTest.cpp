// SPDX-License-Identifier: MIT
// A window during an action: it paints while its thread waits, drops its own input and the
// window system's close, and leaves other windows usable.
#include "ui/ActionGuard.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    std::function<void()> onPaint;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (onPaint)
                onPaint();
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Window {
    QWidget widget;
    QPushButton* button = new QPushButton(QStringLiteral("開く"), &widget);
    QLineEdit* edit = new QLineEdit(&widget);
    QAction* shortcut = new QAction(&widget);
    int clicks = 0;
    int shortcuts = 0;

    Window()
    {
        auto* layout = new QVBoxLayout(&widget);
        layout->addWidget(button);
        layout->addWidget(edit);
        shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        shortcut->setShortcutContext(Qt::ApplicationShortcut);
        widget.addAction(shortcut);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        QObject::connect(shortcut, &QAction::triggered, [this] { ++shortcuts; });
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
};

// A close as the window system delivers it (the close box, Alt+F4).
bool closeFromWindowSystem(QWidget& widget)
{
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(widget.windowHandle(), &event);
    return event.isAccepted();
}

} // namespace

TEST(ActionGuard, WaitUntil_PaintsMeanwhile_ReturnsWhenAnotherThreadWakesIt)
{
    Window window;
    PaintCounter counter;
    window.button->installEventFilter(&counter);

    ActionGuard guard(&window.widget);
    std::atomic<bool> done{false};
    bool watchdog = false;
    bool released = false;
    bool waitingSeen = false;
    Qt::CursorShape cursorSeen = Qt::ArrowCursor;
    std::thread worker;
    std::promise<void> asleep;
    bool painted = false;
    // The work finishes on another thread once the window has painted inside the wait and the
    // loop has gone to sleep again: without the wake it would sleep on until the watchdog.
    counter.onPaint = [&] {
        if (painted)
            return;
        painted = true;
        waitingSeen = guard.waiting();
        if (const QCursor* cursor = QGuiApplication::overrideCursor())
            cursorSeen = cursor->shape();
        worker = std::thread([&done, slept = asleep.get_future(), wake = guard.waker()] {
            slept.wait();
            done = true;
            wake();
        });
    };
    const QMetaObject::Connection blocking =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (painted && worker.joinable() && !released) {
                released = true;
                asleep.set_value();
            }
        });
    QTimer::singleShot(0, window.button, [&] { window.button->update(); });
    QTimer watchdogTimer;
    watchdogTimer.setSingleShot(true);
    QObject::connect(&watchdogTimer, &QTimer::timeout, [&] { watchdog = true; });
    watchdogTimer.start(10000);

    guard.waitUntil([&] { return done.load() || watchdog; });
    QObject::disconnect(blocking);
    if (!released)
        asleep.set_value();
    if (worker.joinable())
        worker.join();

    EXPECT_FALSE(watchdog) << "the wake from the worker thread did not end the wait";
    EXPECT_TRUE(done.load());
    EXPECT_GE(counter.paints, 1);
    EXPECT_TRUE(waitingSeen);
    EXPECT_EQ(cursorSeen, Qt::WaitCursor);
    EXPECT_FALSE(guard.waiting());

    // Between two waits the cursor stays; once the loop runs for something else (a message
    // box of the action) it is back to normal.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ActionGuard, InputToTheWindowIsDropped_OtherWindowsKeepTheirs_AllBackAfterTheAction)
{
    Window window;
    QDialog box;
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    int okClicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    {
        ActionGuard guard(&window.widget);
        bool done = false;
        bool closeAccepted = true;
        QTimer::singleShot(0, &window.widget, [&] {
            QTest::mouseClick(window.button, Qt::LeftButton);
            QTest::keyClick(window.button, Qt::Key_Space);
            QTest::keyClicks(window.edit, QStringLiteral("123"));
            QTest::keyClick(window.edit, Qt::Key_S, Qt::ControlModifier);
            closeAccepted = closeFromWindowSystem(window.widget);
            // A message box or a progress window with Cancel, open while the action waits.
            QTest::mouseClick(ok, Qt::LeftButton);
            done = true;
        });
        guard.waitUntil([&] { return done; });

        EXPECT_EQ(window.clicks, 0);
        EXPECT_EQ(window.edit->text(), QString());
        EXPECT_EQ(window.shortcuts, 0);
        EXPECT_FALSE(closeAccepted);
        EXPECT_TRUE(window.widget.isVisible());
        EXPECT_EQ(okClicks, 1);

        // Outside a wait too, while the action runs.
        QTest::mouseClick(window.button, Qt::LeftButton);
        EXPECT_EQ(window.clicks, 0);
    }
    // Dropped, not held back: nothing arrives once the action is over.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.clicks, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    QTest::mouseClick(window.button, Qt::LeftButton);
    QTest::keyClicks(window.edit, QStringLiteral("123"));
    QTest::keyClick(window.edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window.clicks, 1);
    EXPECT_EQ(window.edit->text(), QStringLiteral("123"));
    EXPECT_EQ(window.shortcuts, 1);
    EXPECT_TRUE(closeFromWindowSystem(window.widget));
    EXPECT_FALSE(window.widget.isVisible());
}

TEST(ActionGuard, TheActionsOwnCloseStillClosesTheWindow)
{
    // The action's code closes the window (閉じる) between its waits.
    Window window;
    const ActionGuard guard(&window.widget);
    EXPECT_TRUE(window.widget.close());
    EXPECT_FALSE(window.widget.isVisible());
}
