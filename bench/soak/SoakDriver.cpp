// SPDX-License-Identifier: MIT
// Keeps the drug-information window open against an ORCA server for a number of minutes, the
// way a clinic leaves it open all day: the list refreshes on its own timer, and a patient row
// is double-clicked every OPEN seconds, one row after the other. Once a minute (and at the
// start and the end) it appends "minute,rss_kib,fds,opens,errors" to the samples file, read
// from /proc/self: resident memory (VmRSS) and the number of open descriptors.
//
//   tolvane-soak --home DIR --minutes N --samples FILE [--open-every SECONDS]
//
// DIR is the installation folder with its user.ini (the endpoint, [PARAMA] REFRESH).
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/Ui.h"
#include "druginfo/TfrmDrugInfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// Answers every dialog at once and writes its text to standard error: nobody sits at the
// screen, and a modal box would stop the window's timers from mattering.
class UnattendedUi final : public Ui {
public:
    int messages = 0;
    Answer messageBox(MessageKind, const QString& text, Buttons buttons) override
    {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
    QString openFileName(const QString&, const QStringList&) override { return {}; }
    QString saveFileName(const QString&, const QStringList&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    std::optional<QString> passwordPrompt(const QString&, const QString&) override { return std::nullopt; }
    void setBusy(bool) override { }
    void setClipboardText(const QString&) override { }
    bool shellOpen(const QString&) override { return false; }
    bool shellExecute(const QString&, const QString&, const QString&) override { return false; }
};

long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long openDescriptors()
{
    // The listing's own descriptor is counted too; it is the same one at every sample.
    return static_cast<long>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("home"), QStringLiteral("installation folder"), QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("minutes"), QStringLiteral("run time"), QStringLiteral("N"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("samples"), QStringLiteral("CSV of the samples"), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("open-every"), QStringLiteral("seconds between patients"), QStringLiteral("S"),
                      QStringLiteral("60")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("home")) || !parser.isSet(QStringLiteral("samples"))) {
        std::fprintf(stderr, "usage: tolvane-soak --home DIR --minutes N --samples FILE [--open-every S]\n");
        return 2;
    }
    setInstallFolder(parser.value(QStringLiteral("home")));
    const int minutes = parser.value(QStringLiteral("minutes")).toInt();
    const int openEvery = std::max(1, parser.value(QStringLiteral("open-every")).toInt());

    QFile samples(parser.value(QStringLiteral("samples")));
    if (!samples.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(samples.fileName()));
        return 2;
    }
    QTextStream out(&samples);
    out << "minute,rss_kib,fds,opens,errors\n";

    UnattendedUi ui;
    TfrmDrugInfo form(ui, Clock::system());
    form.show();
    auto* grid = form.findChild<QTableWidget*>(QStringLiteral("GridPatient"));
    if (!grid) {
        std::fprintf(stderr, "no patient grid\n");
        return 1;
    }

    int opens = 0;
    int nextRow = 1; // row 0 is the header
    QElapsedTimer clock;
    clock.start();
    auto sample = [&] {
        out << QString::number(clock.elapsed() / 60000.0, 'f', 2) << ',' << residentKib() << ',' << openDescriptors()
            << ',' << opens << ',' << ui.messages << '\n';
        out.flush();
    };
    sample();

    QTimer opener;
    opener.setInterval(openEvery * 1000);
    QObject::connect(&opener, &QTimer::timeout, [&] {
        if (grid->rowCount() <= 1)
            return;
        if (nextRow >= grid->rowCount())
            nextRow = 1;
        const int row = nextRow++;
        grid->scrollToItem(grid->item(row, 1));
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        // Counted only when the double-click opened the row's patient.
        const QTableWidgetItem* id = grid->item(row, 1);
        if (id && !id->text().isEmpty() && form.panes().FPatientID == id->text())
            ++opens;
        else
            std::fprintf(stderr, "row %d did not open\n", row);
    });
    opener.start();

    QTimer sampler;
    sampler.setInterval(60000);
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start();

    QTimer::singleShot(minutes * 60000, &app, [&] {
        sample();
        app.quit();
    });
    return app.exec();
}
