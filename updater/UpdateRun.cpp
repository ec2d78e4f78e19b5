// SPDX-License-Identifier: MIT
// Quorvel's work without widgets: the update check, the run, the downloads and the hand-back.
#include "UpdateRun.h"

#include "DownloadFiles.h"
#include "UpdateList.h"
#include "UpdaterFiles.h"

#include "core/FileError.h"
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
#include <QThread>

#include <cstdlib>
#include <limits>

namespace {

const QString kSection_PARAM = QStringLiteral("PARAM");
const QString kSection_UPD = QStringLiteral("UPD");
const QString kMainProgram = QStringLiteral("Tolvane.exe");
const QString kMasterDatabase = QStringLiteral("MST.FDB");
const QString kNoInstaller = QStringLiteral("マスター更新用インストーラがありません");

QString readSetting(const QString& section, const QString& key)
{
    return ReadIniValue(section, key, QString());
}

// A name of the update list names a file in the updater's folder itself: no folder part, no
// "..", no drive or root.
bool isPlainFileName(const QString& name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral("..")))
        return false;
    return !(name.size() >= 2 && name.at(1) == QLatin1Char(':'));
}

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
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    addresses.site = site;
    addresses.url = site + QStringLiteral("/kirobe/update/");
    addresses.urlSetup = site + QStringLiteral("/kirobe/data/Setup.exe");
    const QString folder = readSetting(kSection_PARAM, QStringLiteral("KTVMST"));
    if (!folder.isEmpty())
        addresses.url = folder;
    return addresses;
}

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
    try {
        WriteLog(mstLogPath, message);
    } catch (const FileError&) {
        // The update goes on when its log cannot be written.
    }
}

void UpdateRun::writeSetting(const QString& section, const QString& key, const QString& value)
{
    // As with the profile functions, a settings file that cannot be written stops nothing; the
    // log says so.
    const Result<void> written = WriteIniValue(section, key, value);
    if (!written)
        log(written.error().message);
}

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
    const QString logFolder = installFolder() + QStringLiteral("Log");
    if (!QFileInfo(logFolder).isDir())
        QDir().mkpath(logFolder);
    mstLogPath = logFolder + QStringLiteral("/Update.log");
    // A marker no program reads; a settings file that cannot be written must not stop the start.
    (void)WriteIniValue(QStringLiteral("EXPAND"), QStringLiteral("STAUS"), QStringLiteral("START"));

    const UpdateSiteAddresses addresses = updateSiteAddresses();
    URL = addresses.url;
    URLSetup = addresses.urlSetup;
    m_http->setExtraCaFile(ReadIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"), QString()));

    log(QStringLiteral("==== Quorvel 起動 ParamStr(1)=[") + m_firstArgument + QStringLiteral("] gstMainExePath=[")
        + gstMainExePath + QStringLiteral("] ===="));
    // The copies of installers that earlier runs started are no longer needed.
    removeOldInstallerFolders(QDir::tempPath());
}

int UpdateRun::HeadStatus(const QString& address)
{
    RealUrl = address;
    HttpRequest request;
    request.method = "HEAD";
    request.url = address;
    request.followRedirects = true;
    const Result<HttpResponse> response = m_http->send(request);
    return response ? response->status : 999;
}

int UpdateRun::CheckUpdateList(const QString& name)
{
    m_view.setStatus(QStringLiteral("更新ファイルチェック中です"));
    BusyScope busy(m_ui);
    const QString address = URL + name;
    constexpr int kAttempts = 3;
    int status = 0;
    bool found = false;
    QDateTime serverTime;
    for (int i = 1; i <= kAttempts; ++i) {
        if (i > 1) {
            m_view.setStatus(QStringLiteral("接続失敗…再試行 %1/%2").arg(i).arg(kAttempts));
            m_view.processEvents();
            if (m_abortRequested)
                throw UpdateAborted();
            m_wait(1500);
        }
        status = HeadStatus(address);
        log(QStringLiteral("接続試行 %1/%2 Status=%3").arg(i).arg(kAttempts).arg(status));
        if (status == 404)
            break;
        if ((status >= 500 && status <= 599) || status == 999)
            continue;
        HttpRequest request;
        request.method = "HEAD";
        request.url = address;
        request.followRedirects = true;
        const Result<HttpResponse> second = m_http->send(request);
        if (!second) {
            status = 999;
            continue;
        }
        QString lastModified;
        for (const auto& [header, value] : second->headers) {
            if (header.compare("Last-Modified", Qt::CaseInsensitive) == 0)
                lastModified = QString::fromLatin1(value);
        }
        serverTime = ParseHttpDate(lastModified);
        found = true;
        break;
    }

    if (!found && status == 404) {
        m_ui.messageBox(Ui::MessageKind::Information,
                        QStringLiteral("指定したページまたはファイルが見つかりませんでした．"));
        log(QStringLiteral("指定した") + address + QStringLiteral("が見つかりませんでした"));
        return 3;
    }
    if (found) {
        const QString stored = readSetting(kSection_UPD, QStringLiteral("TIME"));
        const QString server = updateTimeText(serverTime);
        const int result = QString::compare(server, stored, Qt::CaseSensitive) > 0 ? 1 : 0;
        writeSetting(kSection_UPD, QStringLiteral("TIME"), server);
        log(QStringLiteral("最終UList更新日時：") + stored);
        log(QStringLiteral("サーバーUList更新日時：") + server);
        return result;
    }
    SwitchToManualMode(status);
    return 9;
}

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

UpdateRun::ListResult UpdateRun::ParseUpdateList(const QString& folder)
{
    ListResult result;
    const QString path = folder + QStringLiteral("UList");
    if (!QFileInfo(path).isFile()) {
        log(path + QStringLiteral("なし"));
        return result;
    }
    log(QStringLiteral("UListチェック開始"));
    const Result<QByteArray> content = readRegularFile(path);
    if (!content)
        throw FileError(content.error().message);
    for (const UpdateListEntry& entry : readUpdateList(*content)) {
        if (!isPlainFileName(entry.name)) {
            // A name that leaves the folder would compare, and report, files the list has no
            // business with.
            log(QStringLiteral("UListの不正なファイル名を無視: ") + entry.name);
            continue;
        }
        const QString file = installFolder() + entry.name;
        if (!entry.name.isEmpty() && QFileInfo(file).isFile()) {
            const QString local = entry.name == kMasterDatabase
                ? readSetting(kSection_PARAM, QStringLiteral("DBVERSION"))
                : GetFileVersionString(file);
            log(entry.name + QStringLiteral(" 最新バージョン=") + entry.latest + QStringLiteral(" ")
                + QStringLiteral("ローカルバージョン=") + local);
            if (VersionToNumber(entry.latest) > VersionToNumber(local)) {
                result.found = 1;
                if (entry.name == kMasterDatabase)
                    result.MasterUpdate = 1;
                else
                    result.ProgramUpdate = 1;
            }
        }
        if (entry.name == kMainProgram)
            gstSetupVer = entry.latest;
    }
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
    bool ok = false;
    int need = trimText(readSetting(kSection_PARAM, QStringLiteral("DISK"))).toInt(&ok);
    if (!ok)
        need = 150;
    if (freeBytes < 0) {
        // A volume that cannot be asked (a network share) must not block every update.
        log(QStringLiteral("空き容量を取得できないため確認を省略: ") + installFolder());
    } else {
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

    m_running = true;
    try {
        RunUpdate();
    } catch (const UpdateAborted&) {
        m_running = false;
        log(QStringLiteral("ウィンドウが閉じられたため更新を中断"));
        return;
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;

    const QString noUpdate = trimText(readSetting(kSection_PARAM, QStringLiteral("NOUPD")));
    if (noUpdate == QLatin1String("1") || noUpdate == QLatin1String("9")) {
        Button1Click();
        return;
    }
    writeSetting(QStringLiteral("CALL"), QStringLiteral("STATUS"), QStringLiteral("1"));
    if (SetupStarted)
        m_view.closeWindow();
    else
        Button1Click();
}

void UpdateRun::RunUpdate()
{
    SetupStarted = false;
    writeSetting(kSection_PARAM, QStringLiteral("NOUPD"), QString());
    writeSetting(kSection_UPD, QStringLiteral("Download"), QStringLiteral("1"));

    DownloadFolder = installFolder() + QStringLiteral("DownLoad/");
    bool created = false;
    const Result<void> folder = prepareDownloadFolder(DownloadFolder, &created);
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
        return;
    }

    const int code = CheckUpdateList(QStringLiteral("UList"));
    if (code == 0 || code == 1) {
        DownloadFile(DownloadFolder + QStringLiteral("UList"), URL + QStringLiteral("UList"), kListLimit);
        log(QStringLiteral("UListダウンロード"));
        const ListResult list = ParseUpdateList(DownloadFolder);
        if (list.found == 0) {
            m_view.setStatus(QStringLiteral("新しい更新はありません"));
            log(QStringLiteral("新しい更新なし"));
            writeSetting(kSection_PARAM, QStringLiteral("NOUPD"), QStringLiteral("1"));
            return;
        }
        if (list.ProgramUpdate == 1) {
            UpdateChoice = m_view.askUpdateChoice(list.ProgramUpdate, list.MasterUpdate);
            if (readSetting(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP")) == QLatin1String("1")
                && UpdateChoice == 1)
                UpdateChoice = 3;
        } else if (list.MasterUpdate == 1) {
            UpdateChoice = 2;
        } else {
            UpdateChoice = 0;
        }
        if (UpdateChoice == 0)
            return;
        if (UpdateChoice == 3)
            BackupDataFiles(QStringLiteral("マスター更新前"));
        m_view.setStatus(QStringLiteral("      マスター更新中     "));

        const QString downloaded = DownloadFolder + QStringLiteral("Setup.exe");
        if (UpdateChoice == 3)
            DownloadFile(downloaded, URLSetup);
        if (UpdateChoice == 1) {
            SetupStarted = true;
            const QString local = installFolder() + QStringLiteral("Setup.exe");
            std::optional<QByteArray> reused;
            bool localExists = false;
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
                    DownloadFile(downloaded, URLSetup);
                    log(QStringLiteral("Setup.exeが最新でないためダウンロード実施\rサイズ=%1 ").arg(size)
                        + QStringLiteral("ローカルのSetup.exeバージョン=") + localVersion + QStringLiteral(" ")
                        + QStringLiteral("最新のSetup.exeバージョン=") + listedVersion);
                } else {
                    log(QStringLiteral("最新版Setup.exe有り"));
                    if (writeNewFile(downloaded, bytes))
                        log(QStringLiteral("最新版Setup.exe有り"));
                    reused = bytes;
                }
            } else {
                DownloadFile(downloaded, URLSetup);
                log(QStringLiteral("Setup.exeないためダウンロード"));
            }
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
            const std::optional<QByteArray> verified = verifiedBytes(downloaded);
            if (verified)
                replaceMainProgram(*verified);
        }
    } else if (code == 3) {
        m_view.setStatus(QStringLiteral("更新用ファイルが見つかりません"));
        log(DownloadFolder + QStringLiteral("更新用ファイルなし"));
        m_view.showCloseButton();
    } else if (code == 9) {
        m_view.setStatus(QStringLiteral("インターネットに接続されていません"));
        m_view.showCloseButton();
        writeSetting(kSection_PARAM, QStringLiteral("NOUPD"), QStringLiteral("9"));
    }
}

std::optional<QByteArray> UpdateRun::verifiedBytes(const QString& path)
{
    // Read once, never through a link: what passes the check is what is started or copied,
    // never the file again.
    bool exists = false;
    const Result<QByteArray> content = readRegularFile(path, &exists);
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
    QString refusal;
    if (VersionToNumber(listedVersion) == 0)
        refusal = QStringLiteral("更新一覧に ") + kMainProgram + QStringLiteral(" のバージョンがありません");
    else if (VersionToNumber(fileVersion) != VersionToNumber(listedVersion))
        refusal = QStringLiteral("ファイルのバージョン[") + fileVersion + QStringLiteral("]が更新一覧のバージョン[")
            + listedVersion + QStringLiteral("]と異なります");
    else if (VersionToNumber(fileVersion) < VersionToNumber(installedVersion))
        refusal = QStringLiteral("ファイルのバージョン[") + fileVersion
            + QStringLiteral("]がインストール済みのバージョン[") + installedVersion + QStringLiteral("]より古いです");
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

int UpdateRun::DownloadFile(const QString& localPath, const QString& address, qint64 limit)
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
        throw FileError(QStringLiteral("ファイルを置き換えられません: ") + localPath);
    NewDownloadFile part;
    if (const Result<void> made = part.create(localPath + QStringLiteral(".part")); !made)
        throw FileError(made.error().message);

    bool writeFailed = false;
    bool tooLarge = false;
    qint64 received = 0;
    HttpRequest request;
    request.method = "GET";
    request.url = address;
    request.followRedirects = true;
    request.bodySink = [&](const char* data, qsizetype length) {
        received += length;
        if (limit > 0 && received > limit) {
            tooLarge = true;
            return false;
        }
        if (!part.write(data, length)) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    request.progress = [&](qint64 read, qint64 total) {
        if (limit > 0 && total > limit) {
            tooLarge = true;
            return false;
        }
        return NetHTTP1ReceiveData(total, read);
    };
    const Result<HttpResponse> response = m_http->send(request);
    const bool closed = part.close();

    if (m_abortRequested) {
        part.discard();
        throw UpdateAborted();
    }
    if (tooLarge) {
        part.discard();
        const QString message =
            address + QStringLiteral(" ダウンロード中止: %1 バイトを超えるため受け取りません").arg(limit);
        log(message);
        throw FileError(message);
    }
    if (writeFailed || (!closed && response.ok())) {
        part.discard();
        throw FileError(QStringLiteral("ファイルに書き込めません: ") + part.path());
    }
    if (!response) {
        part.discard();
        log(address + QStringLiteral(" ダウンロード失敗: ") + response.error().message);
        throw FileError(response.error().message);
    }
    if (const Result<void> renamed = part.renameTo(localPath); !renamed) {
        part.discard();
        throw FileError(renamed.error().message);
    }

    m_view.setStatus(QStringLiteral("ダウンロード終了"));
    log(address + QStringLiteral("ダウンロード終了"));
    m_view.setProgressVisible(false);
    writeSetting(kSection_UPD, QStringLiteral("Download"), QString());
    return 0;
}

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
    writeSetting(kSection_UPD, QStringLiteral("Download"), QString());
    StartMainProgram(kMainProgram);
    m_view.closeWindow();
}

void UpdateRun::FormClose()
{
    if (readSetting(kSection_UPD, QStringLiteral("Download")) == QLatin1String("1"))
        StartMainProgram(kMainProgram);
}
