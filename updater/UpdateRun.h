// SPDX-License-Identifier: MIT
// Quorvel's work without widgets: the update check, the run, the downloads and the hand-back.
#pragma once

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

// Thrown out of a download or a retry wait when the window was closed meanwhile: the run ends
// at once and touches the window no more.
class UpdateAborted final : public std::exception {
public:
    const char* what() const noexcept override { return "update run aborted"; }
};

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

    int CheckUpdateList(const QString& name);
    int HeadStatus(const QString& address);
    void SwitchToManualMode(int status);

    struct ListResult {
        int found = 0;
        int ProgramUpdate = 0;
        int MasterUpdate = 0;
    };
    ListResult ParseUpdateList(const QString& folder);

    // The update action: disk check, RunUpdate, hand-back.
    void Button2Click();
    void RunUpdate();
    // The most a download may bring: the update list is small, an installer is not.
    static constexpr qint64 kListLimit = 64 * 1024;
    static constexpr qint64 kDownloadLimit = qint64(512) * 1024 * 1024;
    // Downloads into a new file; a body beyond `limit` bytes stops the transfer and the run.
    int DownloadFile(const QString& localPath, const QString& address, qint64 limit = kDownloadLimit);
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
