// SPDX-License-Identifier: MIT
// The writers under kill: each kind's loop in the child and its check in the parent.
#include "KillWriters.h"

#include "FixedClock.h"
#include "ScriptedOrca.h"

#include "base/ErrorException.h"
#include "core/Settings.h"
#include "druginfo/PatientCacheFile.h"
#include "export/CheckupCache.h"
#include "export/CheckupExport.h"
#include "platform/AtomicFile.h"
#include "platform/CertStore.h"
#include "updater/UpdaterFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <sys/stat.h>

namespace KillWriters {
namespace {

// Drives each real file writer in a child process and judges, from the parent, what a kill left on
// disk. writeForever() prepares data/ and ref/, calls ready(), then replaces the file again and
// again until it is killed or a write fails. killAt() starts that child, waits for its "paused"
// line, kills it and hands the same folder to check(). The two processes share no memory, so the
// reference bytes and the certificate's thumbprint travel through ref/, which must be complete
// before the first ready().
const QString kIni = QStringLiteral("user.ini");
const QString kPatientCache = QStringLiteral("PatientCache.csv");
const QString kCertificate = QStringLiteral("certificate");
const QString kCheckupCache = QStringLiteral("TokuteiCacheORCA.txt");
const QString kExport = QStringLiteral("export.csv");
const QString kProgram = QStringLiteral("Tolvane.exe");

// The file a kind replaces sits in data/; the contents to compare with are in ref/.
QString dataFolder(const QString& folder)
{
    // Ends in a slash because callers append the file name directly.
    return folder + QStringLiteral("/data/");
}
QString refFile(const QString& folder, const QString& name)
{
    return folder + QStringLiteral("/ref/") + name;
}

// A file that cannot be opened reads as empty, so wholeOf() reports a lost file as wrong content
// of 0 bytes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates and writes in place, so a kill here could leave half a file. It is for starting
// content and references, before the first ready(), and must stay out of the loops. An empty
// string means success, as in the other helpers that return an error text.
QString writeRaw(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QStringLiteral("cannot write ") + path;
    return {};
}

// --- user.ini: one value switched between two texts, in each of the file's encodings.

const QString kSaveOld = QStringLiteral("/srv/pdf/診療/");
// As long as the old text in each of the encodings, so the size of user.ini does not tell old from
// new; only the bytes do.
const QString kSaveNew = QStringLiteral("/srv/pdf/健康/");

QByteArray iniBytes(int variant)
{
    // The switched value has lines before and after it, so a lost head or tail shows up in the
    // comparison as well as a wrong value.
    const QString text = QStringLiteral("[PARAMA]\r\nURL=http://127.0.0.1:8000/api/\r\nSAVETXT=") + kSaveOld
        + QStringLiteral("\r\nREFRESH=60\r\n[FIRST]\r\nLOG=\r\n");
    // The numbers follow the order of the encoding names in the test. Larger ones wrap: 7 gives
    // case 2, UTF-16LE, and 0 or 5 gives plain UTF-8.
    switch (variant % 5) {
    case 1:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case 2:
        // The encoder writes no byte order mark by default, so it is put in front by hand.
        return QByteArray("\xFF\xFE") + QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(text));
    case 3:
        return QByteArray("\xFE\xFF") + QByteArray(QStringEncoder(QStringEncoder::Utf16BE).encode(text));
    case 4: {
        // A Japanese Windows installation's file: "診療" in code page 932.
        QByteArray bytes = text.toUtf8();
        // These two characters are the only text outside ASCII, and the rest has the same bytes in
        // both encodings. Swapping their 6 UTF-8 bytes for 4 therefore turns the whole file into
        // code page 932.
        bytes.replace(QStringLiteral("診療").toUtf8(), QByteArray("\x90\x66\x97\xC3"));
        return bytes;
    }
    default:
        return text.toUtf8();
    }
}

QString iniWrite(const QString& data, const QString& value)
{
    const Result<void> written = WriteIniValueIn(data, QStringLiteral("PARAMA"), QStringLiteral("SAVETXT"), value);
    return written ? QString() : written.error().message;
}

// --- PatientCache.csv: a large file that every commit extends by one patient.

QByteArray patientCacheStart()
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (int i = 1; i <= 3000; ++i)
        bytes += QStringLiteral("%1,患者　%2\r\n").arg(i, 5, 10, QLatin1Char('0')).arg(i).toUtf8();
    return bytes;
}
QByteArray appendedPatient(int i)
{
    return QStringLiteral("A%1,追加　患者%1\r\n").arg(i).toUtf8();
}

// --- the certificate store: one certificate, stored alone and with its private key in turn.

CertificateWithKey makeCertificate()
{
    // The key is new in each run, so the thumbprint differs from run to run and the parent cannot
    // work it out by itself.
    EvpPkeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr certificate(X509_new());
    // An empty pair is the failure signal; writeForever() tests the certificate pointer.
    if (!key || !certificate)
        return {};
    X509* x = certificate.get();
    // The field counts from zero: 2 stands for X.509 version 3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 86400);
    X509_set_pubkey(x, key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("テスト診療所"), -1,
                               -1, 0);
    // Issuer and subject are the same name and the key signs its own certificate, which makes it
    // self-signed.
    X509_set_issuer_name(x, name);
    // Signing comes last because the signature covers all the fields set above; a later change
    // would make it invalid.
    if (X509_sign(x, key.get(), EVP_sha256()) <= 0)
        return {};
    return {std::move(certificate), std::move(key)};
}

// --- TokuteiCacheORCA.txt and the export: a thousand and three hundred patients.

CheckupCache checkupCache(bool newer)
{
    CheckupCache cache;
    for (int i = 1; i <= 1000; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        // The day stays between 01 and 28, valid in any month: patient 27 gets 28, and patient 28
        // starts again at 01.
        cache.birth.insert(id, QStringLiteral("1950-04-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        // Only the checkup dates differ between the two caches; the birth dates are the same.
        cache.dates.insert(id, newer ? QStringLiteral("2025-05-01;2025-06-02") : QStringLiteral("2024-05-01"));
    }
    return cache;
}

// The ids 00001 to 00300 are the same as in the patient list that writeForever() writes for the
// export, so each listed patient has an answer here.
void fillExportOrca(ScriptedOrca& orca, bool newer)
{
    for (int i = 1; i <= 300; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        orca.birthDates.insert(id, QStringLiteral("1950-04-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        orca.checkupDates.insert(id,
                                 newer ? QStringList{QStringLiteral("2025-05-01"), QStringLiteral("2025-06-02")}
                                       : QStringList{QStringLiteral("2024-05-01")});
    }
}

QString exportOnce(ScriptedOrca& orca, const QString& csvPath)
{
    // The time is fixed because each export in the loop must give the same bytes as the reference
    // made during preparation, whatever the day.
    static const FixedClock clock(QDateTime(QDate(2025, 6, 18), QTime(10, 0)));
    CheckupExport run(orca, clock);
    const Result<bool> prepared = run.prepare();
    if (!prepared || !*prepared)
        return QStringLiteral("the export found no patient cache");
    const Result<ExportSummary> summary = run.run(false, csvPath);
    if (!summary)
        return summary.error().message;
    // A run that writes nothing counts as a failure: the loop would otherwise call ready() for a
    // replacement that never took place.
    return summary->written ? QString() : QStringLiteral("the export wrote no file");
}

// --- Tolvane.exe: a program file replaced by another of the same size.

QByteArray programBytes(quint32 seed)
{
    // A fixed seed gives the same bytes each time, while seeds 1 and 2 give two different
    // programs.
    QRandomGenerator random(seed);
    QByteArray bytes(600 * 1024, Qt::Uninitialized);
    // 614400 bytes are 153600 numbers of four bytes with no remainder, so the uninitialized array
    // is filled to its end. A size that is not a multiple of four would leave stray bytes.
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    // Two bytes replace two, so the size stays the same; "MZ" is how a Windows program file
    // begins.
    bytes.replace(0, 2, "MZ");
    return bytes;
}

// The file names of a kind that a reader looks at; any other plain file in data/ must be
// the hidden temporary file of an interrupted replacement.
QStringList dataNames(const QString& kind, const QString& folder)
{
    // The replaced file must come first in each list, as replacedFile() takes the first entry. For
    // a certificate the name is known only once ref/thumbprint has been written; before that the
    // result would be a bare ".pem".
    if (kind == kCertificate)
        return {readAll(refFile(folder, QStringLiteral("thumbprint"))) + QStringLiteral(".pem")};
    if (kind == kExport) // the run also keeps the checkup cache and LASTFETCH, and logs
        return {kExport, kPatientCache, kCheckupCache, kIni, QStringLiteral("Log.txt")};
    return {kind};
}

// Returns an empty text for a whole file and sets isNew only when the new content matches. Callers
// must look at the error before they rely on isNew.
QString wholeOf(const QByteArray& bytes, const QString& folder, Outcome& outcome)
{
    if (bytes == readAll(refFile(folder, QStringLiteral("old"))))
        return {};
    if (bytes == readAll(refFile(folder, QStringLiteral("new")))) {
        outcome.isNew = true;
        return {};
    }
    return QStringLiteral("neither the old nor the new content (%1 bytes)").arg(bytes.size());
}

} // namespace

// A kind added here also needs a loop in writeForever() and a branch in check(); without them both
// answer "unknown kind".
QStringList kinds()
{
    return {kIni, kPatientCache, kCertificate, kCheckupCache, kExport, kProgram};
}

// Returns only on failure, with the reason. The child counts the calls of ready() to find the
// chosen replacement, so there must be exactly one call after preparation and one after each
// replacement. Atomic writes during preparation happen at count 0 and so never trigger a pause.
QString writeForever(const QString& kind, const QString& folder, int variant, const std::function<void()>& ready)
{
    const QString data = dataFolder(folder);
    QDir().mkpath(data);
    QDir().mkpath(folder + QStringLiteral("/ref"));
    // The checkup cache path and the program replacement take no folder argument, so the folder is
    // set for the process. check() sets it again because it runs in the parent.
    setInstallFolder(data);
    try {
        if (kind == kIni) {
            QString error = writeRaw(data + kIni, iniBytes(variant));
            // The references are what the real writer produces, read back from disk, not bytes
            // built by hand. New is made first and old last, so the file holds the old content
            // when the loop begins.
            if (error.isEmpty())
                error = iniWrite(data, kSaveNew);
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("new")), readAll(data + kIni));
            if (error.isEmpty())
                error = iniWrite(data, kSaveOld);
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("old")), readAll(data + kIni));
            if (!error.isEmpty())
                return error;
            ready();
            // The first turn must write the new content: killAt() stops at replacement 1, and the
            // test expects new after the rename.
            for (bool toNew = true;; toNew = !toNew) {
                error = iniWrite(data, toNew ? kSaveNew : kSaveOld);
                if (!error.isEmpty())
                    return error;
                ready();
            }
        }
        if (kind == kPatientCache) {
            const QString path = data + kPatientCache;
            QString error = writeRaw(path, patientCacheStart());
            // Only the start is kept as a reference. The file grows with each commit, so there is
            // no single new content, and check() computes the rest.
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("old")), patientCacheStart());
            if (!error.isEmpty())
                return error;
            ready();
            for (int i = 1;; ++i) {
                // A fresh object in each turn makes every commit work from the file as it stands
                // on disk, like a separate run of the program.
                PatientCacheFile file(path);
                file.add(QStringLiteral("A%1").arg(i), QStringLiteral("追加　患者%1").arg(i));
                const Result<int> added = file.commit();
                if (!added)
                    return added.error().message;
                // Any other count means that the patient was taken for a known one or lost, and
                // the sequence A1, A2, A3 that check() expects would have a gap.
                if (added.value() != 1)
                    return QStringLiteral("patient %1 was not appended").arg(i);
                ready();
            }
        }
        if (kind == kCertificate) {
            CertificateWithKey withKey = makeCertificate();
            if (!withKey.certificate)
                return QStringLiteral("cannot make a certificate");
            // The same certificate with a null key. Both forms have one thumbprint and so share
            // one .pem file, which the loop replaces in turn.
            const CertificateWithKey alone{sharedCertificate(withKey.certificate.get()), nullptr};
            const QString thumbprint = CertStore::thumbprintOf(withKey.certificate.get());
            CertStore store(QDir(data).absolutePath());
            Result<void> done = store.open();
            if (done)
                done = store.addReplacingExisting(alone);
            if (!done)
                return done.error().message;
            // Only the form without a key is kept for comparison; check() tests the form with a
            // key by its beginning and by loading it.
            QString error = writeRaw(refFile(folder, QStringLiteral("old")), readAll(data + thumbprint + ".pem"));
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("thumbprint")), thumbprint.toLatin1());
            if (!error.isEmpty())
                return error;
            ready();
            for (bool toNew = true;; toNew = !toNew) {
                done = store.addReplacingExisting(toNew ? withKey : alone);
                if (!done)
                    return done.error().message;
                ready();
            }
        }
        if (kind == kCheckupCache) {
            const CheckupCache oldCache = checkupCache(false);
            const CheckupCache newCache = checkupCache(true);
            // These references come straight from the serializer, so the saved file has to match
            // it byte for byte.
            QString error = writeRaw(refFile(folder, QStringLiteral("old")), checkupCacheBytes(oldCache));
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("new")), checkupCacheBytes(newCache));
            if (!error.isEmpty())
                return error;
            Result<void> done = SaveCheckupCache(oldCache, CheckupCachePath());
            if (!done)
                return done.error().message;
            ready();
            for (bool toNew = true;; toNew = !toNew) {
                done = SaveCheckupCache(toNew ? newCache : oldCache, CheckupCachePath());
                if (!done)
                    return done.error().message;
                ready();
            }
        }
        if (kind == kExport) {
            QByteArray patients("\xEF\xBB\xBF");
            for (int i = 1; i <= 300; ++i)
                patients += QStringLiteral("%1,患者　%2\r\n").arg(i, 5, 10, QLatin1Char('0')).arg(i).toUtf8();
            // The patient list has to be there before the first export, which fails if prepare()
            // finds none.
            QString error = writeRaw(data + kPatientCache, patients);
            ScriptedOrca oldOrca;
            ScriptedOrca newOrca;
            fillExportOrca(oldOrca, false);
            fillExportOrca(newOrca, true);
            const QString csv = data + kExport;
            // Exports new and then old, so that the loop starts from the old file and its first
            // turn changes it.
            if (error.isEmpty())
                error = exportOnce(newOrca, csv);
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("new")), readAll(csv));
            if (error.isEmpty())
                error = exportOnce(oldOrca, csv);
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("old")), readAll(csv));
            if (!error.isEmpty())
                return error;
            ready();
            for (bool toNew = true;; toNew = !toNew) {
                error = exportOnce(toNew ? newOrca : oldOrca, csv);
                if (!error.isEmpty())
                    return error;
                ready();
            }
        }
        if (kind == kProgram) {
            const QByteArray oldProgram = programBytes(1);
            const QByteArray newProgram = programBytes(2);
            QString error = writeRaw(data + kProgram, oldProgram);
            // The mode is set before the first replacement so that check() can tell whether it
            // carries over to the new file.
            if (error.isEmpty() && ::chmod(QFile::encodeName(data + kProgram).constData(), 0750) != 0)
                error = QStringLiteral("cannot set the program's mode");
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("old")), oldProgram);
            if (error.isEmpty())
                error = writeRaw(refFile(folder, QStringLiteral("new")), newProgram);
            if (!error.isEmpty())
                return error;
            ready();
            for (bool toNew = true;; toNew = !toNew) {
                const Result<void> done = ReplaceMainProgramFile(toNew ? newProgram : oldProgram);
                if (!done)
                    return done.error().message;
                ready();
            }
        }
    } catch (const ErrorException& e) {
        // Thrown errors leave by the same way as returned ones, so the child prints either and
        // exits.
        return e.error.message;
    }
    // Only an unlisted kind gets here, since the loops above end by a return, an exception or a
    // kill.
    return QStringLiteral("unknown kind ") + kind;
}

Outcome check(const QString& kind, const QString& folder, int variant)
{
    Outcome outcome;
    const QString data = dataFolder(folder);
    setInstallFolder(data);

    // Whatever else the folder holds must be an interrupted write's hidden temporary file,
    // which no reader opens.
    const QStringList names = dataNames(kind, folder);
    // Hidden files have to be asked for; without that flag leftover temporary files would be
    // neither checked nor counted.
    const QStringList present = QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : present) {
        // The listed names are allowed, not required. A missing main file is caught by the content
        // checks below.
        if (names.contains(name))
            continue;
        if (!isInterruptedWriteName(name)) {
            outcome.error = QStringLiteral("unexpected file left: ") + name;
            return outcome;
        }
        ++outcome.tempFilesLeft;
    }

    if (kind == kIni) {
        outcome.error = wholeOf(readAll(data + kIni), folder, outcome);
        // Equal bytes are not enough: the value is also read through the settings reader, which
        // has to recognize the encoding. The expected text depends on isNew, so wholeOf() must run
        // first.
        const QString value = ReadIniValueIn(data, QStringLiteral("PARAMA"), QStringLiteral("SAVETXT"), QString());
        if (outcome.error.isEmpty() && value != (outcome.isNew ? kSaveNew : kSaveOld))
            outcome.error = QStringLiteral("encoding %1: read back as %2").arg(variant % 5).arg(value);
        return outcome;
    }
    if (kind == kPatientCache) {
        const QByteArray bytes = readAll(data + kPatientCache);
        const QByteArray start = readAll(refFile(folder, QStringLiteral("old")));
        if (!bytes.startsWith(start)) {
            outcome.error = QStringLiteral("the first lines changed (%1 bytes)").arg(bytes.size());
            return outcome;
        }
        QByteArray expected;
        // Adds whole lines until they reach the file's length. A1's and A2's lines have 21 bytes
        // each, so 42 extra bytes give two lines and match. With 30 extra bytes two lines are
        // built as well, and the comparison fails because the second one is cut.
        for (int i = 1; start.size() + expected.size() < bytes.size(); ++i)
            expected += appendedPatient(i);
        if (start + expected != bytes) {
            outcome.error = QStringLiteral("the appended lines are cut or wrong (%1 bytes)").arg(bytes.size());
            return outcome;
        }
        outcome.isNew = !expected.isEmpty();
        // A later run reads the file whole: a patient already in it is not added again.
        PatientCacheFile later(data + kPatientCache);
        // The last patient of the starting content, so finding it takes a reader that gets through
        // all 3000 lines.
        later.add(QStringLiteral("03000"), QStringLiteral("患者　3000"));
        // A failed commit becomes -1, so an error is reported just like a patient added twice;
        // only 0 passes.
        if (later.commit().valueOr(-1) != 0)
            outcome.error = QStringLiteral("a later run did not find the patients already in the file");
        return outcome;
    }
    if (kind == kCertificate) {
        const QString thumbprint = QString::fromLatin1(readAll(refFile(folder, QStringLiteral("thumbprint"))));
        const QByteArray bytes = readAll(data + thumbprint + QStringLiteral(".pem"));
        const QList<StoredCertificate> listed = CertStore(QDir(data).absolutePath()).certificates();
        // Both forms belong to one certificate, so a second entry, none at all or another
        // thumbprint means a damaged store.
        if (listed.size() != 1 || listed.first().thumbprint != thumbprint) {
            outcome.error = QStringLiteral("the store lists %1 certificates").arg(listed.size());
            return outcome;
        }
        // The old state needs both signs: the exact bytes and no key listed. Everything else has
        // to pass as the new state below.
        if (bytes == readAll(refFile(folder, QStringLiteral("old"))) && !listed.first().hasKey)
            return outcome;
        outcome.isNew = true;
        // Loading the credential shows that the key part can really be used, which the listing and
        // the matching beginning alone do not.
        const std::optional<LoadedCredential> loaded = CertStore(QDir(data).absolutePath()).loadCredential(thumbprint);
        if (!listed.first().hasKey || !bytes.startsWith(readAll(refFile(folder, QStringLiteral("old")))) || !loaded
            || !loaded->key)
            outcome.error = QStringLiteral("the certificate's file is not whole (%1 bytes)").arg(bytes.size());
        return outcome;
    }
    if (kind == kCheckupCache) {
        outcome.error = wholeOf(readAll(CheckupCachePath()), folder, outcome);
        const Result<CheckupCache> loaded = LoadCheckupCache(CheckupCachePath());
        // 1000 is the number of patients checkupCache() creates; a cache that loads with fewer
        // entries was cut.
        if (outcome.error.isEmpty() && (!loaded || loaded->birth.size() != 1000))
            outcome.error = QStringLiteral("a later run does not read the cache whole");
        return outcome;
    }
    if (kind == kExport) {
        // Only the CSV is compared with references; the other files an export writes are checked
        // by name alone.
        outcome.error = wholeOf(readAll(data + kExport), folder, outcome);
        return outcome;
    }
    if (kind == kProgram) {
        outcome.error = wholeOf(readAll(data + kProgram), folder, outcome);
        struct stat info { };
        // The mask drops the file type and keeps the permission bits, including set-user-id,
        // set-group-id and sticky. A replacement left at 0644 fails here.
        if (outcome.error.isEmpty()
            && (::stat(QFile::encodeName(data + kProgram).constData(), &info) != 0 || (info.st_mode & 07777) != 0750))
            outcome.error = QStringLiteral("the program lost its permission bits");
        return outcome;
    }
    outcome.error = QStringLiteral("unknown kind ") + kind;
    return outcome;
}

// These texts are the protocol between the processes: the parent passes one as an argument and
// waits for the same one after "paused ".
QString pauseStepName(PauseStep step)
{
    switch (step) {
    case PauseStep::BeforeFirstWrite:
        return QStringLiteral("before-first-write");
    case PauseStep::BetweenTemporaryAndRename:
        return QStringLiteral("temporary-written");
    case PauseStep::AfterRename:
        return QStringLiteral("renamed");
    }
    return {};
}

std::optional<PauseStep> pauseStepFromName(const QString& name)
{
    // Searches through pauseStepName(), so the texts are kept in one place. A new step has to join
    // this list too, or the child rejects its name and prints the usage.
    for (const PauseStep step :
         {PauseStep::BeforeFirstWrite, PauseStep::BetweenTemporaryAndRename, PauseStep::AfterRename}) {
        if (pauseStepName(step) == name)
            return step;
    }
    return std::nullopt;
}

QString replacedFile(const QString& kind, const QString& folder)
{
    return dataFolder(folder) + dataNames(kind, folder).first();
}

Outcome killAt(const QString& writerProgram, const QString& kind, const QString& folder, int variant, PauseStep step)
{
    Outcome outcome;
    QProcess writer;
    // The final "1" picks the first replacement, the one that goes from old to new.
    writer.start(writerProgram, {kind, folder, QString::number(variant), pauseStepName(step), QStringLiteral("1")});
    // The line end is part of the search text, so a line that has arrived only in part does not
    // count. Output can come in pieces, which is why it is collected before it is searched.
    const QByteArray paused = "paused " + pauseStepName(step).toLatin1() + '\n';
    QByteArray said;
    // A hang guard only: the writer says when it has reached the step.
    while (!said.contains(paused) && writer.waitForReadyRead(120000))
        said += writer.readAllStandardOutput();
    // A writer that printed the line but has since ended was not stopped at the step, so it counts
    // as a failure too.
    if (!said.contains(paused) || writer.state() != QProcess::Running) {
        writer.kill();
        writer.waitForFinished();
        outcome.error = QStringLiteral("the writer did not pause at %1 within two minutes (it said \"%2\"): %3")
                            .arg(pauseStepName(step), QString::fromUtf8(said).trimmed(),
                                 QString::fromUtf8(writer.readAllStandardError()).trimmed());
        return outcome;
    }
    writer.kill(); // SIGKILL, while it waits at the step
    // kill() only sends the signal. The child must be gone before check() reads the folder, or the
    // files could still be in use.
    writer.waitForFinished();
    return check(kind, folder, variant);
}

} // namespace KillWriters
