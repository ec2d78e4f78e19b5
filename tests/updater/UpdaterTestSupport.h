// SPDX-License-Identifier: MIT
// What the updater's tests share: a recording window view, program-file fixtures, the log.
#pragma once

#include "UpdateSiteProcess.h"

#include "RecordingUi.h"
#include "TempHome.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterView.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

// Records what the run shows and answers the choice dialog as scripted (0 when unscripted).
class FakeView final : public UpdaterView {
public:
    void setStatus(const QString& text) override { statuses.append(text); }
    void setProgressVisible(bool visible) override { progressVisible = visible; }
    void setProgress(qint64 maximum, qint64 position) override
    {
        progressMaximum = maximum;
        progressPositions.append(position);
    }
    void showCloseButton() override { closeButton = true; }
    void processEvents() override
    {
        ++eventsProcessed;
        if (onProcessEvents)
            onProcessEvents();
    }
    int askUpdateChoice(int programUpdate, int masterUpdate) override
    {
        asked.append({programUpdate, masterUpdate});
        if (choices.empty())
            return 0;
        const int choice = choices.front();
        choices.pop_front();
        return choice;
    }
    void closeWindow() override { ++closed; }

    QString status() const { return statuses.isEmpty() ? QString() : statuses.last(); }

    QStringList statuses;
    bool progressVisible = false;
    qint64 progressMaximum = 0;
    QList<qint64> progressPositions;
    bool closeButton = false;
    int eventsProcessed = 0;
    std::function<void()> onProcessEvents;
    std::deque<int> choices;
    QList<QPair<int, int>> asked;
    int closed = 0;
};

// A program file whose version block carries `fileVersion` as its FileVersion text; `lead` comes
// first (the tests' verifier accepts files that begin with kMakerSigned).
QByteArray programFile(const QString& fileVersion, const QByteArray& lead = QByteArray(), qint64 padTo = 0);

// What the tests' verifier accepts as signed by the maker.
inline constexpr const char kMakerSigned[] = "SIGNED-BY-MAKER";
Result<VerifiedSigner> makerVerifier(QByteArrayView file);

// The lines of a log file beside the updater without their time stamps.
QStringList logLines(const TempHome& home, const QString& name = QStringLiteral("Log/Update.log"));

// A file's bytes; empty when it cannot be read.
QByteArray readAll(const QString& path);

// Whether one of the site's request lines is a METHOD request for a path holding `file`.
bool requested(const QStringList& requests, const QString& method, const QString& file);

// A key of user.ini in a folder (ending with "/").
QString iniValue(const QString& folder, const QString& section, const QString& key);

// An installation folder, a running update site and an UpdateRun on them; the retry waits are
// recorded instead of slept, the volume has room, and the verifier is makerVerifier.
class UpdaterSiteTest : public ::testing::Test {
protected:
    void SetUp() override;
    // FormCreate with the arguments (the run reads its settings here).
    void create(const QStringList& arguments = {});
    void setIni(const QString& section, const QString& key, const QString& value);
    QString ini(const QString& section, const QString& key) { return iniValue(home.path(), section, key); }
    // The requests of the code under test, without the site's control calls.
    QStringList siteRequests();
    // The update action where it must fail: true when it ended with exactly one more box, an
    // error box.
    bool runEndsInError();

    TempHome home;
    UpdateSiteProcess site;
    RecordingUi ui;
    FakeView view;
    UpdateRun run{ui, view};
    QList<int> waits;
};
