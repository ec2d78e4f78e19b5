// SPDX-License-Identifier: MIT
// The drug-information window while an action waits for a slow ORCA: it paints and shows the
// wait cursor, the user's clicks and the close box start nothing inside the action, and the
// refresh timer's ticks become one reload after it.
#include "Controls.h"
#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include "druginfo/TfrmDrugInfo.h"
#include "export/ExportWindow.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts the paint events of the window's widgets while `active` is true.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(PaintCounter)

    bool active = false;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (active && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window)
            ++paints;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
};

class WindowDuringActionTest : public DemoClinicSuite, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        home.writeFile(QStringLiteral("user.ini"),
                       QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                      "KIKANCD=1234567\r\nREFRESH=60\r\nCONNECTIONS=%2\r\n[COKBN]\r\nCHCK=1\r\n")
                           .arg(sim().baseUrl())
                           .arg(GetParam())
                           .toUtf8());
        ASSERT_TRUE(sim().setFaults(QString()));
        // The menu's checkup export, as the launcher opens it.
        const WindowOpener openExport = [](Ui& u, QWidget* parent) {
            auto* f = qobject_cast<TfrmDrugInfo*>(parent);
            ASSERT_TRUE(CheckupExportWindow::MenuExportTkkClick(u, f, f->refreshTimer(), f->orca(), f->clock()));
        };
        form = std::make_unique<TfrmDrugInfo>(ui, clock, nullptr, WindowOpener(), openExport);
        form->orca().retryWaitMs = 0;
        // Shown as the launcher shows it: the first showing loads today's list.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return form->formShown() && form->patientList().grid().rowCount() > 2; }, 60000))
            << "the first load did not end";
    }
    void TearDown() override { sim().setFaults(QString()); }

    // Every answer of ORCA from now on takes a while.
    void slowServer()
    {
        ASSERT_TRUE(sim().setFaults(QStringLiteral("delay * 20")));
        ASSERT_TRUE(sim().resetStats());
    }

    // The requests orca-sim answered since slowServer() whose path or body holds `text`.
    int requestsWith(const QString& text)
    {
        int n = 0;
        for (const QJsonValue& request : sim().requests()) {
            const QJsonObject r = request.toObject();
            if (r.value(QStringLiteral("path")).toString().contains(text)
                || r.value(QStringLiteral("body")).toString().contains(text))
                ++n;
        }
        return n;
    }

    int rowOf(const QString& id) const
    {
        const auto& grid = form->patientList().grid();
        for (int r = 1; r < grid.rowCount(); ++r) {
            if (grid.cell(1, r) == id)
                return r;
        }
        return -1;
    }

    TempHome home;
    RecordingUi ui;
    FixedClock clock{QDateTime(kDemoToday, QTime(10, 0))};
    std::unique_ptr<TfrmDrugInfo> form;
};

// A close as the window system delivers it (the close box).
void closeFromWindowSystem(QWidget& widget)
{
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(widget.windowHandle(), &event);
}

} // namespace

TEST_P(WindowDuringActionTest, Opening_PaintsWithTheWaitCursor_ClickOnAnotherRowAndCloseBoxStartNothing)
{
    // The demo's patients for opening are on yesterday's list.
    form->BtnPrevDayClick();
    const int opened = rowOf(QStringLiteral("00031"));
    const int other = rowOf(QStringLiteral("00032"));
    ASSERT_GE(opened, 1);
    ASSERT_GE(other, 1);
    ASSERT_TRUE(form->patientList().selectPatient(QStringLiteral("00031")));
    slowServer();

    auto* grid = control<QTableWidget>(*form, "GridPatient");
    PaintCounter counter(form.get());
    bool opening = false;
    bool clickedDuringOpening = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    QTimer::singleShot(0, form.get(), [&] {
        clickedDuringOpening = opening;
        if (const QCursor* shown = QGuiApplication::overrideCursor())
            cursor = shown->shape();
        form->update();
        const QPoint row = grid->visualRect(grid->model()->index(other, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row);
        closeFromWindowSystem(*form);
    });

    opening = true;
    counter.active = true;
    form->GridPatientDblClick();
    counter.active = false;
    opening = false;

    ASSERT_TRUE(clickedDuringOpening) << "the event loop did not run during the opening";
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(cursor, Qt::WaitCursor);
    // The opening ran to its end, for its own patient, in a window still open.
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(control<QLabel>(*form, "Label1")->text(), "00031");
    EXPECT_EQ(form->patientList().selectedRow(), opened);
    EXPECT_TRUE(form->isVisible());
    EXPECT_GT(requestsWith(QStringLiteral("00031")), 0);
    // The click was dropped, not held back until the opening ended.
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsWith(QStringLiteral("00032")), 0);
    EXPECT_EQ(control<QLabel>(*form, "Label1")->text(), "00031");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_P(WindowDuringActionTest, RefreshTicksDuringAnOpening_OneReloadAfterIt)
{
    // Today's list, which the timer reloads.
    slowServer();
    bool ticking = false;
    QTimer::singleShot(0, form.get(), [&] {
        ticking = true;
        // Ticks as fast as the timer can give them, for the rest of the opening (which sets the
        // configured interval again at its end).
        form->refreshTimer()->start(1);
    });

    form->OpenPatient(QStringLiteral("00031"), QStringLiteral("多田　健一"));

    ASSERT_TRUE(ticking) << "the event loop did not run during the opening";
    EXPECT_EQ(control<QLabel>(*form, "Label1")->text(), "00031");
    EXPECT_EQ(requestsWith(QStringLiteral("acceptlstv2")), 0);
    EXPECT_EQ(form->refreshTimer()->interval(), 60000);

    QCoreApplication::processEvents();
    EXPECT_EQ(requestsWith(QStringLiteral("acceptlstv2")), 1);
    // Once: nothing more is queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsWith(QStringLiteral("acceptlstv2")), 1);
}

TEST_P(WindowDuringActionTest, Export_TheProgressWindowsCancelWorksWhileTheWindowWaits)
{
    // Today's list has filled the patient cache; without a checkup cache the run is a full one
    // and asks no question.
    const int patients = home.readFile(QStringLiteral("PatientCache.csv")).count("\r\n");
    ASSERT_GT(patients, 3);
    ui.fileNames.push_back(home.file(QStringLiteral("out.csv")));
    slowServer();

    // Cancel is clicked while the window's thread is about to sleep until an answer comes.
    bool clicked = false;
    const QMetaObject::Connection blocking =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
            auto* progress = form->findChild<ExportProgressDialog*>();
            if (clicked || !progress || !progress->isVisible())
                return;
            clicked = true;
            QTest::mouseClick(control<QPushButton>(*progress, "BtnCancel"), Qt::LeftButton);
        });
    control<QAction>(*form, "MenuExportTkk")->trigger();
    QObject::disconnect(blocking);

    ASSERT_TRUE(clicked);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.first().text, "特定健診CSV出力を中止しました。");
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("out.csv"))));
    EXPECT_LT(requestsWith(QStringLiteral("patientgetv2")), patients);
    EXPECT_TRUE(form->refreshTimer()->isActive());
}

INSTANTIATE_TEST_SUITE_P(Connections, WindowDuringActionTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Connections" + std::to_string(info.param);
                         });
