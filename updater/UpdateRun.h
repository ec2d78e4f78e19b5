// SPDX-License-Identifier: MIT
// Quorvel's work without widgets: the update check, the run, the downloads and the hand-back.
#pragma once

#include "UpdateDecisions.h"
#include "UpdaterView.h"

#include "base/Result.h"
#include "updater/signature/InstallerSignature.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class Ui;

// The addresses of the update site, from [UPDATE] SITE and [PARAM] KTVMST.
struct UpdateSiteAddresses {
    QString site;     // scheme://host[:port], no trailing "/"
    QString url;      // the update folder, ending with "/"
    QString urlSetup; // the installer
};
UpdateSiteAddresses updateSiteAddresses();

// The state and the operations of the updater's window (TfrmMain); the window binds them to
// its widgets through UpdaterView and Ui. The installation folder is the updater's folder.
class UpdateRun final {
public:
    // Checks the bytes of a downloaded file before it is started or copied.
    using Verifier = std::function<Result<VerifiedSigner>(QByteArrayView file)>;
    // The free bytes of the volume of a folder, -1 when unknown.
    using FreeSpace = std::function<qint64(const QString& folder)>;
    // Waits between two probes (1500 ms in the program).
    using Wait = std::function<void(int milliseconds)>;

    UpdateRun(Ui& ui, UpdaterView& view);
    ~UpdateRun();
    Q_DISABLE_COPY_MOVE(UpdateRun)

    void setVerifier(Verifier verifier) { m_verify = std::move(verifier); }
    void setFreeSpace(FreeSpace freeSpace) { m_freeSpace = std::move(freeSpace); }
    void setWait(Wait wait) { m_wait = std::move(wait); }

    // The command line's arguments after the program name.
    void FormCreate(const QStringList& arguments);
    void InitUpdater();

    // Probes the list with up to three attempts. An error only when the window was closed
    // during the retries.
    Result<ListCheck> CheckUpdateList(const QString& name);
    // One HEAD request for the address, which becomes RealUrl.
    Result<HeadAnswer> HeadStatus(const QString& address);
    // `status` is the last probe's number (999: no answer).
    void SwitchToManualMode(int status);

    // Compares the installed files with the downloaded list; sets gstSetupVer.
    ListComparison ParseUpdateList(const QByteArray& list);

    // The update action: disk check, RunUpdate, hand-back. A run that fails stops there and
    // shows its error; one ended because the window closed shows nothing.
    void Button2Click();
    Result<void> RunUpdate();
    // The most a download may bring: the update list is small, an installer is not.
    static constexpr qint64 kListLimit = 64 * 1024;
    static constexpr qint64 kDownloadLimit = qint64(512) * 1024 * 1024;
    // Downloads into a new file; a body beyond `limit` bytes stops the transfer and the run.
    Result<void> DownloadFile(const QString& localPath, const QString& address, qint64 limit = kDownloadLimit);
    // Downloads the update list into a new file and gives back the bytes written there.
    Result<QByteArray> DownloadList(const QString& localPath, const QString& address);
    // Progress of the download in progress; false when it must stop (the window closes).
    bool NetHTTP1ReceiveData(qint64 total, qint64 read);
    void StartMainProgram(const QString& name);
    qint64 FreeSpaceOfExeDrive();
    void Button1Click();
    void FormClose();

    // The window is closing while a run is in progress: the transfer in progress is aborted and
    // the run ends without touching the window again.
    void requestAbort() { m_abortRequested = true; }
    bool running() const { return m_running; }

    // The fields of the window, as the run sets them.
    QString gstMainExePath;
    QString mstLogPath;
    QString URL;
    QString URLSetup;
    QString RealUrl;
    QString gstSetupVer;
    QString DownloadFolder;
    bool SetupStarted = false;
    int UpdateChoice = 0;

private:
    void log(const QString& message);
    // The one HEAD request of the probe, the only place it meets the HTTP client.
    Result<HeadAnswer> head(const QString& address);
    // The GET of a download streamed into `localPath`; `copy`, when given, keeps the bytes too.
    Result<void> download(const QString& localPath, const QString& address, qint64 limit, QByteArray* copy);
    // The error that ends a run whose window was closed.
    Error aborted() const;
    // The error box of a failed run.
    void showError(const Error& error);
    void writeSetting(const QString& section, const QString& key, const QString& value);
    // Reads the downloaded file once, verifies those bytes and gives them back when they pass.
    std::optional<QByteArray> verifiedBytes(const QString& path);
    // The signature and the version of bytes already read: signed by the maker, the version
    // the list gives for Tolvane.exe and not older than the installed one; `path` names them
    // in the log.
    std::optional<QByteArray> checkedInstaller(const QByteArray& bytes, const QString& path);
    bool startInstaller(const QByteArray& verified);
    void replaceMainProgram(const QByteArray& verified);

    Ui& m_ui;
    UpdaterView& m_view;
    std::unique_ptr<HttpClient> m_http;
    Verifier m_verify;
    FreeSpace m_freeSpace;
    Wait m_wait;
    QString m_firstArgument;
    bool m_abortRequested = false;
    bool m_running = false;
};
