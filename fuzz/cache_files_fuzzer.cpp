// SPDX-License-Identifier: MIT
// libFuzzer target of the readers of the program's own cache files, PatientCache.csv and
// TokuteiCacheORCA.txt: they live in the installation folder, where anyone may have edited
// them or a crash may have cut them short, so no content may crash a reader or lose a line.
//
// The first byte picks the reader (its value modulo 4), the rest is the file:
//   0  PatientCache.csv extended by a reception list (PatientCacheFile)
//   1  PatientCache.csv searched by name
//   2  PatientCache.csv read by the checkup export, which then writes its CSV and caches
//   3  TokuteiCacheORCA.txt read, written back and read again
#include "core/Clock.h"
#include "core/Settings.h"
#include "druginfo/PatientCacheFile.h"
#include "druginfo/PatientSearch.h"
#include "export/CheckupCache.h"
#include "export/CheckupExport.h"
#include "orca/OrcaClient.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 20), QTime(10, 0)); }
};

// Every request gets an answer without a patient, a birth date or a checkup.
class EmptyOrca final : public OrcaClient {
public:
    EmptyOrca() { setUrl(QStringLiteral("https://orca.invalid/api/")); }
    Result<OrcaAnswer> SendOrcaRequest(const QString&, const QString&) override { return OrcaAnswer{}; }
    Result<OrcaAnswer> SendOrcaTemplate(const QString&, const QString&, const QString&, const QString&) override
    {
        return OrcaAnswer{};
    }
};

struct Folder {
    QTemporaryDir dir;
    Folder() { setInstallFolder(dir.path()); }
    QString file(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(this->file(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    QByteArray read(const QString& name) const
    {
        QFile file(this->file(name));
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        return file.readAll();
    }
    void clear() const
    {
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(name));
    }
};

const QString kPatientCache = QStringLiteral("PatientCache.csv");

void extendPatientCache(const QByteArray& bytes, const Folder& folder)
{
    folder.write(kPatientCache, bytes);
    PatientCacheFile cache(folder.file(kPatientCache));
    cache.add(QStringLiteral("0009"), QStringLiteral("新患 太郎"));
    const Result<int> committed = cache.commit();
    if (!committed)
        std::abort(); // a file just written can be read and replaced
    const int added = committed.value();
    const QByteArray after = folder.read(kPatientCache);
    const QByteArray line = QByteArray("0009,") + QStringLiteral("新患 太郎").toUtf8() + "\r\n";
    if (added == 0) {
        if (after != bytes)
            std::abort(); // a file that gains nothing is not touched
    } else if (!after.endsWith(line) || after.size() < bytes.size() + line.size()) {
        std::abort(); // the patient is appended and no byte of the old lines is lost
    }
    folder.clear();
}

void searchByName(const QByteArray& bytes)
{
    // The text searched for is the first line of the input, the cache the rest.
    const qsizetype lf = bytes.indexOf('\n');
    const QString text = QString::fromUtf8(lf < 0 ? QByteArray() : bytes.left(lf));
    const QByteArray file = lf < 0 ? bytes : bytes.mid(lf + 1);
    const NameSearch search = SearchByName(file, text);
    for (const PatientMatch& match : search.matches) {
        if (!match.name.contains(text))
            std::abort();
    }
    (void)searchResultRows(search.matches);
}

void exportPatients(const QByteArray& bytes, const Folder& folder)
{
    folder.write(kPatientCache, bytes);
    EmptyOrca orca;
    FixedClock clock;
    CheckupExport run(orca, clock);
    const Result<bool> prepared = run.prepare();
    if (!prepared || !*prepared)
        std::abort();
    (void)run.run(false, folder.file(QStringLiteral("export.csv")));
    // What the run stored must read back.
    if (!LoadCheckupCache(CheckupCachePath()))
        std::abort();
    folder.clear();
}

void checkupCache(const QByteArray& bytes, const Folder& folder)
{
    const QString path = folder.file(QStringLiteral("TokuteiCacheORCA.txt"));
    folder.write(QStringLiteral("TokuteiCacheORCA.txt"), bytes);
    const Result<CheckupCache> cache = LoadCheckupCache(path);
    if (!cache)
        std::abort();
    if (SaveCheckupCache(*cache, path)) {
        const Result<CheckupCache> again = LoadCheckupCache(path);
        if (!again || again->birth != cache->birth || again->dates != cache->dates)
            std::abort(); // what was written reads back unchanged
    }
    folder.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
    case 0:
        extendPatientCache(bytes, folder);
        break;
    case 1:
        searchByName(bytes);
        break;
    case 2:
        exportPatients(bytes, folder);
        break;
    case 3:
        checkupCache(bytes, folder);
        break;
    }
    return 0;
}
