// SPDX-License-Identifier: MIT
// Quorvel's work without widgets: the update check, the run, the downloads and the hand-back.
#include "UpdateRun.h"

#include "DownloadFiles.h"
#include "UpdateList.h"
#include "UpdaterFiles.h"

#include "core/HandBack.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "core/Ui.h"
#include "net/HttpClient.h"
#include "platform/AtomicFile.h"
#include "platform/FileVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <cstdlib>
#include <limits>

namespace {

// Carries an update from the space check through probing the site, fetching the list, comparing
// versions and fetching or reusing an installer to handing control back to Tolvane. Button2Click
// drives a run: RunUpdate does the work and leaves its outcome in settings and members, from which
// Button2Click picks the ending. The settings [UPD] Download and [PARAM] NOUPD carry state between
// steps, and m_abortRequested stops a transfer from its callbacks. FormCreate has to come first,
// since it sets the log path, the addresses and the path of the program to return to. Installer
// bytes pass checkedInstaller before they are started or copied.
const QString kSection_PARAM = QStringLiteral("PARAM");
const QString kSection_UPD = QStringLiteral("UPD");
const QString kMainProgram = QStringLiteral("Tolvane.exe");
const QString kMasterDatabase = QStringLiteral("MST.FDB");
const QString kAborted = QStringLiteral("ウィンドウが閉じられたため更新を中断");
const QString kNoInstaller = QStringLiteral("マスター更新用インストーラがありません");

QString readSetting(const QString& section, const QString& key)
{
    return ReadIniValue(section, key, QString());
}

// A size outside the signed 32-bit range becomes 0, which setupNeedsDownload treats as too small:
// a local installer of 3,000,000,000 bytes counts as 0 and is fetched again.
qint64 asSigned32(qint64 size)
{
    return size < 0 || size > std::numeric_limits<qint32>::max() ? 0 : size;
}

} // namespace

UpdateSiteAddresses updateSiteAddresses()
{
    UpdateSiteAddresses addresses;
    QString site = trimText(ReadIniValue(QStringLiteral("UPDATE"), QStringLiteral("SITE"), QString()));
    if (site.isEmpty())
        site = QStringLiteral("https://update.example.jp");
    // The paths below begin with a slash of their own, so trailing ones are cut first; a SITE
    // ending in "//" gives the same addresses as one ending in none.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    addresses.site = site;
    addresses.url = site + QStringLiteral("/kirobe/update/");
    addresses.urlSetup = site + QStringLiteral("/kirobe/data/Setup.exe");
    // KTVMST replaces the list address only; the installer address still comes from SITE. The
    // value is used as written and the file name is appended directly to it, so it has to end with
    // its own slash.
    const QString folder = readSetting(kSection_PARAM, QStringLiteral("KTVMST"));
    if (!folder.isEmpty())
        addresses.url = folder;
    return addresses;
}

// The signature check, the free-space query and the wait are held as callables, so the run reaches
// them only through these members. The signer policy is built at each check, not once here.
UpdateRun::UpdateRun(Ui& ui, UpdaterView& view)
    : m_ui(ui)
    , m_view(view)
    , m_http(std::make_unique<HttpClient>())
{
    m_verify = [](QByteArrayView file) {
        return VerifyInstallerSignature(file, installationSignerPolicy(installFolder()));
    };
    m_freeSpace = [](const QString& folder) { return DiskFreeBytes(folder); };
    m_wait = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
}

UpdateRun::~UpdateRun() = default;

void UpdateRun::log(const QString& message)
{
    if (mstLogPath.isEmpty())
        return;
    // The update goes on when its log cannot be written.
    WriteLog(mstLogPath, message);
}

void UpdateRun::writeSetting(const QString& section, const QString& key, const QString& value)
{
    // As with the profile functions, a settings file that cannot be written stops nothing; the
    // log says so.
    const Result<void> written = WriteIniValue(section, key, value);
    if (!written)
        log(written.error().message);
}

// The first argument is accepted as the program to return to only when it ends in ".exe", in
// either case, and is an existing file. Otherwise gstMainExePath stays empty and the hand-back
// uses Tolvane.exe in the install folder. The path is settled before InitUpdater because that logs
// it.
void UpdateRun::FormCreate(const QStringList& arguments)
{
    m_firstArgument = arguments.value(0);
    const QString candidate = trimText(m_firstArgument);
    gstMainExePath.clear();
    if (!candidate.isEmpty() && candidate.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
        && QFileInfo(candidate).isFile())
        gstMainExePath = candidate;
    InitUpdater();
}

void UpdateRun::InitUpdater()
{
    // A log folder that is a link or another account's is not written into: the run goes on
    // without its log.
    const QString logFolder = installFolder() + QStringLiteral("Log/");
    bool created = false;
    // An empty mstLogPath is what turns logging off: log() returns at once on it. It is set before
    // the first log call below, so the start line is not lost.
    mstLogPath.clear();
    if (preparePrivateFolder(logFolder, &created))
        mstLogPath = logFolder + QStringLiteral("Update.log");
    // A marker no program reads; a settings file that cannot be written must not stop the start.
    (void)WriteIniValue(QStringLiteral("EXPAND"), QStringLiteral("STAUS"), QStringLiteral("START"));

    const UpdateSiteAddresses addresses = updateSiteAddresses();
    URL = addresses.url;
    URLSetup = addresses.urlSetup;
    m_http->setExtraCaFile(
        fileInInstallFolder(ReadIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"), QString())));

    log(QStringLiteral("==== Quorvel 起動 ParamStr(1)=[") + m_firstArgument + QStringLiteral("] gstMainExePath=[")
        + gstMainExePath + QStringLiteral("] ===="));
    // The copies of installers that earlier runs started are no longer needed.
    removeOldInstallerFolders(QDir::tempPath());
}

// An HTTP error status such as 404 comes back as an answer with that status; an Error means that
// the request itself brought no response. If Last-Modified occurs more than once, the last one is
// kept, and without it the text stays empty.
Result<HeadAnswer> UpdateRun::head(const QString& address)
{
    HttpRequest request;
    request.method = "HEAD";
    request.url = address;
    request.followRedirects = true;
    const Result<HttpResponse> response = m_http->send(request);
    if (!response)
        return response.error();
    HeadAnswer answer;
    answer.status = response->status;
    for (const auto& [header, value] : response->headers) {
        if (header.compare("Last-Modified", Qt::CaseInsensitive) == 0)
            answer.lastModified = QString::fromLatin1(value);
    }
    return answer;
}

Result<HeadAnswer> UpdateRun::HeadStatus(const QString& address)
{
    RealUrl = address;
    return head(address);
}

// Callers return this to unwind the run. Button2Click recognises the abort by m_abortRequested
// rather than by this error, so the user who closed the window gets a log line and no message box.
Error UpdateRun::aborted() const
{
    return Error{ErrorKind::Refused, 0, kAborted};
}

// Returns an Error only for an abort; an unreachable site is an ordinary result. At most three
// attempts are made with 1.5 seconds before the second and third, so a dead site costs 3 seconds
// of waiting besides the requests themselves.
Result<ListCheck> UpdateRun::CheckUpdateList(const QString& name)
{
    m_view.setStatus(QStringLiteral("更新ファイルチェック中です"));
    BusyScope busy(m_ui);
    const QString address = URL + name;
    constexpr int kAttempts = 3;
    int status = 0;
    std::optional<QDateTime> serverTime;
    for (int i = 1; i <= kAttempts; ++i) {
        if (i > 1) {
            m_view.setStatus(QStringLiteral("接続失敗…再試行 %1/%2").arg(i).arg(kAttempts));
            // The wait blocks the thread, so events are handled first: the retry text can be
            // painted and a click on close can arrive. The abort flag is therefore tested right
            // after this call and before the wait.
            m_view.processEvents();
            if (m_abortRequested)
                return aborted();
            m_wait(1500);
        }
        status = probeStatusNumber(HeadStatus(address));
        log(QStringLiteral("接続試行 %1/%2 Status=%3").arg(i).arg(kAttempts).arg(status));
        const ProbeVerdict verdict = judgeProbe(status);
        if (verdict == ProbeVerdict::NotFound)
            break;
        if (verdict == ProbeVerdict::Retry)
            continue;
        // The time stamp comes from a second request for the same address.
        const Result<HeadAnswer> second = head(address);
        if (!second) {
            // The first probe left a status that counts as present. Overwriting it with 999 keeps
            // the log and SwitchToManualMode from reporting a good status when this was the last
            // attempt.
            status = kNoAnswerStatus;
            continue;
        }
        // A missing or unreadable header still ends the loop, with the zero date. Its text is
        // "189912300000", which is not greater than a stored stamp such as "202401150930", so the
        // result is Same.
        serverTime = ParseHttpDate(second->lastModified);
        break;
    }

    if (serverTime) {
        // The stored stamp has to be read before writeSetting replaces it, as both the comparison
        // and the log need the old value. With "202401150930" stored and "202401151000" from the
        // site the result is Newer, and the next check compares against the latter.
        const QString stored = readSetting(kSection_UPD, QStringLiteral("TIME"));
        const QString server = updateTimeText(*serverTime);
        const ListCheck result = compareListTime(server, stored);
        writeSetting(kSection_UPD, QStringLiteral("TIME"), server);
        log(QStringLiteral("最終UList更新日時：") + stored);
        log(QStringLiteral("サーバーUList更新日時：") + server);
        return result;
    }
    // Reached without a time stamp, so status is that of the last attempt. A 404 is a definite
    // answer from a working site and leaves the update mode alone; only the other outcomes switch
    // it to manual.
    if (judgeProbe(status) == ProbeVerdict::NotFound) {
        m_ui.messageBox(Ui::MessageKind::Information,
                        QStringLiteral("指定したページまたはファイルが見つかりませんでした．"));
        log(QStringLiteral("指定した") + address + QStringLiteral("が見つかりませんでした"));
        return ListCheck::NotFound;
    }
    SwitchToManualMode(status);
    return ListCheck::Unreachable;
}

// The mode is written to the settings beside the program that will be started again, since that is
// the program meant to obey it. Without a usable gstMainExePath the updater's own folder is taken.
// A failed write is logged, and the message is shown all the same.
void UpdateRun::SwitchToManualMode(int status)
{
    QString target = installFolder();
    if (!gstMainExePath.isEmpty() && QFileInfo(gstMainExePath).isFile())
        target = QFileInfo(gstMainExePath).absolutePath() + QLatin1Char('/');
    const Result<void> written =
        WriteIniValueIn(target, QStringLiteral("UPDATE"), QStringLiteral("MODE"), QStringLiteral("1"));
    if (!written)
        log(written.error().message);
    log(QStringLiteral("3回リトライ全て失敗 → 手動更新モードに自動切替 (Status=%1) Path=").arg(status) + target);
    m_ui.messageBox(Ui::MessageKind::Information,
                    QStringLiteral("更新サーバーに3回接続を試しましたが、繋がりませんでした。\r\n\r\n"
                                   "このため一時的に「手動更新」モードに切替えました。\r\n"
                                   "以降の起動時は自動の更新チェックを行いません。\r\n\r\n"
                                   "インターネットに繋がるようになったら、本体アプリの\r\n"
                                   "［詳細設定］→［更新方法］を「自動更新」に戻してください。"));
}

// Hands compareUpdateList a lookup of installed versions, where nullopt means that the file is not
// in the folder and an empty text means that it is there without a version. The database name is
// matched with exact case, and its version comes from the settings because the file itself is not
// inspected.
ListComparison UpdateRun::ParseUpdateList(const QByteArray& list)
{
    log(QStringLiteral("UListチェック開始"));
    const ListComparison result = compareUpdateList(readUpdateList(list), [](const QString& name) {
        const QString file = installFolder() + name;
        if (!QFileInfo(file).isFile())
            return std::optional<QString>();
        return std::optional<QString>(name == kMasterDatabase ? readSetting(kSection_PARAM, QStringLiteral("DBVERSION"))
                                                              : GetFileVersionString(file));
    });
    for (const QString& line : result.log)
        log(line);
    // The installer checks later in the run read gstSetupVer, so the list has to be parsed before
    // an installer is judged.
    if (result.setupVersion)
        gstSetupVer = *result.setupVersion;
    log(QStringLiteral("UListチェック終了"));
    return result;
}

qint64 UpdateRun::FreeSpaceOfExeDrive()
{
    // Linux has no drive letters: the volume is the one that holds the updater's folder.
    return m_freeSpace(installFolder());
}

void UpdateRun::Button2Click()
{
    const qint64 freeBytes = FreeSpaceOfExeDrive();
    const int need = requiredFreeMegabytes(readSetting(kSection_PARAM, QStringLiteral("DISK")));
    if (freeBytes < 0) {
        // A volume that cannot be asked (a network share) must not block every update.
        log(QStringLiteral("空き容量を取得できないため確認を省略: ") + installFolder());
    } else {
        // Whole megabytes, rounded down: with 150 needed, 157,286,400 bytes give 150 and pass,
        // while one byte less gives 149 and is refused. The refusal comes before RunUpdate, so no
        // update setting has been touched yet.
        const qint64 freeMb = freeBytes / 1048576;
        if (freeMb < need) {
            m_ui.messageBox(
                Ui::MessageKind::Warning,
                QStringLiteral("容量不足のため更新できません\r%1MB以上の空き容量が必要です\r空き容量：%2MB\r"
                               "空き容量を増やした後、再度マスター更新を行ってください")
                    .arg(need)
                    .arg(freeMb));
            m_view.showCloseButton();
            return;
        }
    }

    const Result<void> ran = [this] {
        m_running = true;
        // Cleared also when something nobody expected leaves the run.
        const auto stopped = qScopeGuard([this] { m_running = false; });
        return RunUpdate();
    }();
    // An error ends here without a hand-back: [CALL] STATUS is not written, Tolvane is not started
    // and the window stays open.
    if (!ran) {
        if (m_abortRequested)
            log(kAborted);
        else
            showError(ran.error());
        return;
    }

    // NOUPD is how RunUpdate reports "nothing newer" and "site unreachable", since both return
    // without an error. The setting is read again here rather than passed as a result.
    if (endsWithoutUpdate(readSetting(kSection_PARAM, QStringLiteral("NOUPD")))) {
        Button1Click();
        return;
    }
    writeSetting(QStringLiteral("CALL"), QStringLiteral("STATUS"), QStringLiteral("1"));
    // On the installer path the window closes without starting Tolvane, whose files the installer
    // is about to replace. The other endings go through Button1Click, which starts it.
    if (SetupStarted)
        m_view.closeWindow();
    else
        Button1Click();
}

void UpdateRun::showError(const Error& error)
{
    // The run stops where it failed and the window stays open, as after any failed handler.
    m_ui.messageBox(Ui::MessageKind::Error, error.message, Ui::Buttons::Ok);
}

// A plain return does not mean that something was updated: a missing list, an unusable folder and
// a declined dialog also end this way, and Button2Click then hands back to Tolvane. An Error is
// kept for failures that should leave the window open.
Result<void> UpdateRun::RunUpdate()
{
    SetupStarted = false;
    // Clearing NOUPD keeps Button2Click from acting on the outcome of an earlier run. Setting
    // Download to "1" marks a run whose list has not arrived yet; FormClose looks for that mark.
    writeSetting(kSection_PARAM, QStringLiteral("NOUPD"), QString());
    writeSetting(kSection_UPD, QStringLiteral("Download"), QStringLiteral("1"));

    DownloadFolder = installFolder() + QStringLiteral("DownLoad/");
    bool created = false;
    const Result<void> folder = preparePrivateFolder(DownloadFolder, &created);
    if (created)
        log(DownloadFolder + QStringLiteral("作成"));
    if (!folder) {
        // Someone else could place links in it: no request is made and nothing is written.
        // Tolvane then starts as after a missing list.
        log(QStringLiteral("ダウンロードフォルダーを使用できないため更新を中止: ") + folder.error().message);
        m_view.setStatus(QStringLiteral("更新できません"));
        m_view.showCloseButton();
        m_ui.messageBox(Ui::MessageKind::Warning,
                        QStringLiteral("ダウンロード用のフォルダーを使用できないため、更新できません。\r\n")
                            + folder.error().message);
        return {};
    }

    const Result<ListCheck> check = CheckUpdateList(QStringLiteral("UList"));
    if (!check)
        return check.error();
    // Newer and Same take the same path: the time stamp does not decide whether to update, only
    // the versions inside the list do. A list with an old stamp can still name a file newer than
    // the installed one.
    if (*check == ListCheck::Newer || *check == ListCheck::Same) {
        const Result<QByteArray> listBytes =
            DownloadList(DownloadFolder + QStringLiteral("UList"), URL + QStringLiteral("UList"));
        if (!listBytes)
            return listBytes.error();
        log(QStringLiteral("UListダウンロード"));
        const ListComparison list = ParseUpdateList(*listBytes);
        if (list.found == 0) {
            m_view.setStatus(QStringLiteral("新しい更新はありません"));
            log(QStringLiteral("新しい更新なし"));
            writeSetting(kSection_PARAM, QStringLiteral("NOUPD"), QStringLiteral("1"));
            return {};
        }
        // The dialog appears only for a program update. With ProgramUpdate 0 and MasterUpdate 1
        // the answer is passed as 0 and chooseUpdate gives 2. With ProgramUpdate 1, answer 1 and
        // NOSETUP "1" it gives 3.
        const int asked = list.ProgramUpdate == 1 ? m_view.askUpdateChoice(list.ProgramUpdate, list.MasterUpdate) : 0;
        const bool noSetup = readSetting(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP")) == QLatin1String("1");
        UpdateChoice = chooseUpdate(list.ProgramUpdate, list.MasterUpdate, asked, noSetup);
        if (UpdateChoice == 0)
            return {};
        // The backup is taken before the download, so the data files are saved before the program
        // file can be exchanged.
        if (UpdateChoice == 3)
            BackupDataFiles(QStringLiteral("マスター更新前"));
        m_view.setStatus(QStringLiteral("      マスター更新中     "));

        const QString downloaded = DownloadFolder + QStringLiteral("Setup.exe");
        if (UpdateChoice == 3) {
            if (const Result<void> done = DownloadFile(downloaded, URLSetup); !done)
                return done;
        }
        if (UpdateChoice == 1) {
            SetupStarted = true;
            const QString local = installFolder() + QStringLiteral("Setup.exe");
            std::optional<QByteArray> reused;
            bool localExists = false;
            // localExists and localBytes are separate answers: a file can exist and still be
            // unreadable. Then bytes is empty, the size for the log comes from the file system,
            // and the test on localBytes below forces the download.
            const Result<QByteArray> localBytes = readRegularFile(local, &localExists);
            if (localExists) {
                // The local installer is read once: its size and version decide, and when it
                // is reused these same bytes are checked and started.
                const QByteArray bytes = localBytes ? *localBytes : QByteArray();
                const qint64 size = asSigned32(localBytes ? bytes.size() : FileSizeOf(local));
                const QString localVersion =
                    trimText(FileVersion::fileVersionTextOf(FileVersion::readData(QByteArrayView(bytes))));
                const QString listedVersion = trimText(gstSetupVer);
                if (!localBytes
                    || setupNeedsDownload(size, VersionToNumber(localVersion), VersionToNumber(listedVersion))) {
                    if (const Result<void> done = DownloadFile(downloaded, URLSetup); !done)
                        return done;
                    // The versions are outside text; the CR is the line's own.
                    if (!mstLogPath.isEmpty())
                        WriteLogAroundCr(mstLogPath, QStringLiteral("Setup.exeが最新でないためダウンロード実施"),
                                         QStringLiteral("サイズ=%1 ").arg(size)
                                             + QStringLiteral("ローカルのSetup.exeバージョン=") + localVersion
                                             + QStringLiteral(" ") + QStringLiteral("最新のSetup.exeバージョン=")
                                             + listedVersion);
                } else {
                    log(QStringLiteral("最新版Setup.exe有り"));
                    // This copy is not what gets started; reused holds the bytes for that. If it
                    // cannot be written, only the second log line is missing and the run goes on.
                    if (writeNewFile(downloaded, bytes))
                        log(QStringLiteral("最新版Setup.exe有り"));
                    reused = bytes;
                }
            } else {
                if (const Result<void> done = DownloadFile(downloaded, URLSetup); !done)
                    return done;
                log(QStringLiteral("Setup.exeないためダウンロード"));
            }
            // Both sources pass the same signature and version checks, so a local installer gets
            // no easier treatment than a downloaded one. For the reused bytes the path serves only
            // as text for the log.
            const std::optional<QByteArray> verified =
                reused ? checkedInstaller(*reused, downloaded) : verifiedBytes(downloaded);
            if (!verified || !startInstaller(*verified))
                m_ui.messageBox(Ui::MessageKind::Warning, kNoInstaller);
        }
        if (UpdateChoice == 2) {
            m_view.showCloseButton();
            m_view.setStatus(QStringLiteral("更新終了"));
        }
        if (UpdateChoice == 3) {
            m_view.showCloseButton();
            m_view.setStatus(QStringLiteral("マスター更新終了"));
            // The check comes between download and replacement; on nullopt the installed
            // Tolvane.exe is left as it is.
            const std::optional<QByteArray> verified = verifiedBytes(downloaded);
            if (verified)
                replaceMainProgram(*verified);
        }
    } else if (*check == ListCheck::NotFound) {
        m_view.setStatus(QStringLiteral("更新用ファイルが見つかりません"));
        log(DownloadFolder + QStringLiteral("更新用ファイルなし"));
        m_view.showCloseButton();
    } else {
        m_view.setStatus(QStringLiteral("インターネットに接続されていません"));
        m_view.showCloseButton();
        // The "9" makes Button2Click end through its early branch, as it does for "1".
        writeSetting(kSection_PARAM, QStringLiteral("NOUPD"), QStringLiteral("9"));
    }
    return {};
}

std::optional<QByteArray> UpdateRun::verifiedBytes(const QString& path)
{
    // Read once, never through a link: what passes the check is what is started or copied,
    // never the file again.
    bool exists = false;
    const Result<QByteArray> content = readRegularFile(path, &exists);
    // A missing file may come back without an error, so exists is tested as well; the log adds the
    // reason only when there is one.
    if (!content || !exists) {
        log(QStringLiteral("署名検証失敗: ") + path + QStringLiteral(" を読めません")
            + (content ? QString() : QStringLiteral(" (") + content.error().message + QLatin1Char(')')));
        return std::nullopt;
    }
    return checkedInstaller(*content, path);
}

std::optional<QByteArray> UpdateRun::checkedInstaller(const QByteArray& bytes, const QString& path)
{
    const Result<VerifiedSigner> signer = m_verify(QByteArrayView(bytes));
    if (!signer) {
        log(QStringLiteral("署名検証失敗: ") + path + QStringLiteral(": ") + signer.error().message);
        return std::nullopt;
    }
    // A signature of the maker says nothing of which release the file is: an older signed
    // installer must not take the program back to a version with known faults. The version
    // is read from the verified bytes themselves.
    const QString fileVersion = trimText(FileVersion::fileVersionTextOf(FileVersion::readData(QByteArrayView(bytes))));
    const QString listedVersion = trimText(gstSetupVer);
    const QString installedVersion = trimText(GetFileVersionString(installFolder() + kMainProgram));
    const QString refusal = installerVersionRefusal(fileVersion, listedVersion, installedVersion);
    if (!refusal.isEmpty()) {
        log(QStringLiteral("署名検証失敗: ") + path + QStringLiteral(": ") + refusal);
        return std::nullopt;
    }
    log(QStringLiteral("署名検証OK: ") + path + QStringLiteral(" 署名者=") + signer->subject + QStringLiteral(" ")
        + signer->sha1Thumbprint);
    return bytes;
}

bool UpdateRun::startInstaller(const QByteArray& verified)
{
    // The verified bytes are written into a folder only this user can enter (mkdtemp makes it
    // 0700) and started from there: nobody can swap the file between the check and the
    // elevated start, as they could in the shared download folder.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quorvel-setup-XXXXXX"));
    // mkdtemp replaces the X characters inside pattern itself, so afterwards pattern holds the
    // name of the new folder and the installer path is built from it. The file is written with
    // mode 0700 because it needs the execute bit to be started.
    if (!::mkdtemp(pattern.data())) {
        log(QStringLiteral("インストーラ用フォルダを作成できません: ") + QString::fromLocal8Bit(pattern));
        return false;
    }
    const QString installer = QFile::decodeName(pattern) + QStringLiteral("/Setup.exe");
    const Result<void> written = writeFileAtomically(installer, verified, Durability::Durable, 0700);
    if (!written) {
        log(QStringLiteral("インストーラを書き込めません: ") + written.error().message);
        return false;
    }
    if (!m_ui.shellExecute(installer, QString(), QStringLiteral("runas"))) {
        log(QStringLiteral("インストーラ起動失敗: ") + installer);
        return false;
    }
    log(QStringLiteral("インストーラ起動: ") + installer);
    return true;
}

// A failed replacement is logged and does not become an error of the run, so Button2Click still
// hands back to Tolvane.
void UpdateRun::replaceMainProgram(const QByteArray& verified)
{
    const Result<void> written = ReplaceMainProgramFile(verified);
    if (!written) {
        log(kMainProgram + QStringLiteral("を置き換えられません: ") + written.error().message);
        return;
    }
    log(kMainProgram + QStringLiteral("置換完了"));
    m_view.setStatus(QStringLiteral("更新終了"));
}

Result<void> UpdateRun::DownloadFile(const QString& localPath, const QString& address, qint64 limit)
{
    return download(localPath, address, limit, nullptr);
}

Result<QByteArray> UpdateRun::DownloadList(const QString& localPath, const QString& address)
{
    // The list is small: the bytes written to the file are kept, so it is read as it came and
    // never read back.
    QByteArray list;
    if (const Result<void> done = download(localPath, address, kListLimit, &list); !done)
        return done.error();
    return list;
}

// Shared by both download methods. A limit of 0 or less means no limit, and copy, when given,
// collects the same bytes that go into the file. The old file under the target name is removed
// before the request, so after a failure a later step cannot mistake it for the new one.
Result<void> UpdateRun::download(const QString& localPath, const QString& address, qint64 limit, QByteArray* copy)
{
    m_view.setStatus(QStringLiteral("ダウンロード開始"));
    m_view.setProgressVisible(true);
    m_view.setProgress(0, 0);
    BusyScope busy(m_ui);

    // The body streams into NAME.part, created new and exclusive in the folder only this user
    // can write, and takes the target's name only when it is complete: a failed or interrupted
    // download leaves no file under the target name, and no planted link is ever written
    // through.
    if (!removeEntry(localPath))
        return Error{ErrorKind::File, 0, QStringLiteral("ファイルを置き換えられません: ") + localPath};
    NewDownloadFile part;
    if (const Result<void> made = part.create(localPath + QStringLiteral(".part")); !made)
        return made.error();

    bool writeFailed = false;
    bool tooLarge = false;
    qint64 received = 0;
    HttpRequest request;
    request.method = "GET";
    request.url = address;
    request.followRedirects = true;
    request.bodySink = [&](const char* data, qsizetype length) {
        // The block is counted before it is written, so the one that crosses the limit is dropped
        // whole: with a limit of 1000 and 900 received, a block of 200 makes 1100 and the file
        // stays at 900.
        received += length;
        if (limit > 0 && received > limit) {
            tooLarge = true;
            return false;
        }
        if (!part.write(data, length)) {
            writeFailed = true;
            return false;
        }
        if (copy)
            copy->append(data, length);
        return true;
    };
    request.progress = [&](qint64 read, qint64 total) {
        // Refuses by the announced size before the body has been taken in. The count in bodySink
        // is still needed for an answer that announces no size or one that is too small.
        if (limit > 0 && total > limit) {
            tooLarge = true;
            return false;
        }
        return NetHTTP1ReceiveData(total, read);
    };
    const Result<HttpResponse> response = m_http->send(request);
    const bool closed = part.close();

    // The order of these tests picks the reported cause. A callback that returns false also makes
    // the request fail, so abort, size and write failure are tested before the response; otherwise
    // they would look like network errors. A failed close counts only after a good response,
    // because otherwise the transfer error says more.
    if (m_abortRequested) {
        part.discard();
        return aborted();
    }
    if (tooLarge) {
        part.discard();
        const QString message =
            address + QStringLiteral(" ダウンロード中止: %1 バイトを超えるため受け取りません").arg(limit);
        log(message);
        return Error{ErrorKind::Refused, 0, message};
    }
    if (writeFailed || (!closed && response.ok())) {
        part.discard();
        return Error{ErrorKind::File, 0, QStringLiteral("ファイルに書き込めません: ") + part.path()};
    }
    if (!response) {
        part.discard();
        log(address + QStringLiteral(" ダウンロード失敗: ") + response.error().message);
        return response.error();
    }
    if (const Result<void> renamed = part.renameTo(localPath); !renamed) {
        part.discard();
        return renamed.error();
    }

    m_view.setStatus(QStringLiteral("ダウンロード終了"));
    log(address + QStringLiteral("ダウンロード終了"));
    m_view.setProgressVisible(false);
    // The list is the first download of a run, so its success clears the mark set in RunUpdate. If
    // it fails, the "1" stays and FormClose starts Tolvane when the window closes.
    writeSetting(kSection_UPD, QStringLiteral("Download"), QString());
    return {};
}

// Returning false stops the transfer. The flag is tested again after processEvents because the
// close may arrive in that very call. With total 1000 and read 250 the label shows 750 bytes left;
// without a known total the bar and label stay unchanged, but events are still handled.
bool UpdateRun::NetHTTP1ReceiveData(qint64 total, qint64 read)
{
    if (m_abortRequested)
        return false;
    if (total > 0) {
        m_view.setProgress(total, read);
        m_view.setStatus(QStringLiteral("残り %1 バイト").arg(total - read));
    }
    m_view.processEvents();
    return !m_abortRequested;
}

void UpdateRun::StartMainProgram(const QString& name)
{
    QString target;
    Result<void> marked;
    // The path is tested again because the file may have gone since FormCreate. The mark goes into
    // the settings beside the program that is started, so that this program finds it.
    if (!gstMainExePath.isEmpty() && QFileInfo(gstMainExePath).isFile()) {
        marked = WriteIniValueIn(QFileInfo(gstMainExePath).absolutePath() + QLatin1Char('/'), QStringLiteral("CALL"),
                                 QStringLiteral("STATUS"), QStringLiteral("1"));
        target = gstMainExePath;
    } else {
        marked = WriteIniValue(QStringLiteral("CALL"), QStringLiteral("STATUS"), QStringLiteral("1"));
        target = installFolder() + name;
    }
    if (!marked)
        log(QStringLiteral("[CALL] STATUSを書き込めませんでした: ") + marked.error().message);
    // The mark that holds when the settings file cannot be written: the started Tolvane
    // inherits it and does not hand over to us again.
    qputenv(kStartedByQuorvelVariable, "1");
    log(QStringLiteral("本体exe起動: ") + target);
    if (!m_ui.shellExecute(target, QString(), QString())) {
        log(QStringLiteral("本体exe起動失敗: ") + target);
        m_ui.messageBox(Ui::MessageKind::Warning, QStringLiteral("本体アプリを起動できませんでした。\r\n") + target);
    }
}

void UpdateRun::Button1Click()
{
    // Cleared before the window closes: FormClose would otherwise find a leftover "1" and start
    // Tolvane a second time.
    writeSetting(kSection_UPD, QStringLiteral("Download"), QString());
    StartMainProgram(kMainProgram);
    m_view.closeWindow();
}

// Covers a window closed while the run had not yet received its list, or after that failed: the
// user still gets Tolvane. In the other cases the mark is already cleared and nothing is started
// here.
void UpdateRun::FormClose()
{
    if (readSetting(kSection_UPD, QStringLiteral("Download")) == QLatin1String("1"))
        StartMainProgram(kMainProgram);
}
