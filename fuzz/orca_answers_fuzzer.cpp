// SPDX-License-Identifier: MIT
// libFuzzer target of the readers of ORCA's answers: whatever the server (or something posing
// as it) sends, no answer may crash the window or the export or read past its bytes.
//
// The first byte picks the reader (its value modulo the number of readers, in the order of
// kReaders), the rest is the answer. The reception list and the export run on a throwaway
// installation folder, as they write PatientCache.csv, the export CSV and its caches there.
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/Ui.h"
#include "druginfo/PatientSearch.h"
#include "druginfo/ReceptionList.h"
#include "druginfo/SelfHistory.h"
#include "druginfo/TainHistory.h"
#include "export/CheckupExport.h"
#include "orca/OrcaClient.h"
#include "orca/answers/AnswerText.h"
#include "orca/answers/CheckupDates.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QDateTime kNow(QDate(2024, 5, 20), QTime(10, 0));

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return kNow; }
};

// No screen: every box is answered with OK, every prompt cancelled.
class SilentUi final : public Ui {
public:
    Answer messageBox(MessageKind, const QString&, Buttons) override { return Answer::Ok; }
    QString openFileName(const QString&, const QStringList&) override { return {}; }
    QString saveFileName(const QString&, const QStringList&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    std::optional<QString> passwordPrompt(const QString&, const QString&) override { return std::nullopt; }
    void setBusy(bool) override { }
    void setClipboardText(const QString&) override { }
    bool shellOpen(const QString&) override { return false; }
    bool shellExecute(const QString&, const QString&, const QString&) override { return false; }
};

// Every request is answered with the same bytes, as an HTTP 200 would hand them over.
class ReplayingOrca final : public OrcaClient {
public:
    ReplayingOrca() { setUrl(QStringLiteral("https://orca.invalid/api/")); }
    QByteArray answer;
    Result<OrcaAnswer> SendOrcaRequest(const QString&, const QString&) override
    {
        return OrcaAnswer{QString(), answer};
    }
    Result<OrcaAnswer> SendOrcaTemplate(const QString&, const QString&, const QString&, const QString&) override
    {
        return OrcaAnswer{QString(), answer};
    }
};

struct Folder {
    QTemporaryDir dir;
    Folder() { setInstallFolder(dir.path()); }
    QString file(const QString& name) const { return dir.filePath(name); }
    void clear() const
    {
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(name));
    }
};

const QString kSelfInst = QStringLiteral("1312345678");

void extractTag(const QByteArray& bytes)
{
    // The tag name up to the first LF, the line after it.
    const qsizetype lf = bytes.indexOf('\n');
    const QString tag = QString::fromUtf8(lf < 0 ? QByteArray() : bytes.left(lf));
    const QString line = QString::fromUtf8(lf < 0 ? bytes : bytes.mid(lf + 1));
    const QString value = ExtractTagValue(line, tag);
    if (value.size() > line.size())
        std::abort(); // a value is a piece of its line
}

void receptionList(const QByteArray& bytes, Folder& folder)
{
    ReplayingOrca orca;
    SilentUi ui;
    FixedClock clock;
    ReceptionList list(orca, ui, clock);
    list.setCurrentDate(kNow.date());
    list.setListMode(static_cast<int>(bytes.size() % 2));
    if (!list.ParseReceptionAnswer(bytes))
        std::abort(); // the fuzzer's own folder takes the patient cache
    for (const ReceptionList::Patient& patient : list.patients()) {
        if (patient.id.trimmed().isEmpty())
            std::abort(); // a record without an ID is never listed
    }
    (void)list.selectPatient(QStringLiteral("1"));
    folder.clear();
}

void drugSummary(const QByteArray& bytes)
{
    const DrugSummary summary = ParseOnlineDrugGet01(bytes, kSelfInst);
    (void)tainDetailMonths(summary.FMonthList, kNow.date());
}

void drugDetail(const QByteArray& bytes)
{
    const DrugDetail detail = ParseOnlineDrugGet02(bytes, QStringLiteral("2024-05"));
    (void)detail.prescriptions.size();
}

void medInfo(const QByteArray& bytes)
{
    (void)ParseOnlineMedGet(bytes, kSelfInst, {QStringLiteral("医院=2024-04")});
}

void checkups(const QByteArray& bytes)
{
    for (const QString& date : ParseCheckupResponse(bytes)) {
        if (date.size() < 10)
            std::abort(); // shorter values are no dates and are left out
    }
}

void calendar(const QByteArray& bytes)
{
    for (const QString& day : SelfCalendarDays(bytes, QStringLiteral("2024-05"))) {
        if (!day.startsWith(QStringLiteral("2024-05-")))
            std::abort(); // every day lies in the month asked for
    }
}

void departments(const QByteArray& bytes)
{
    (void)FirstDepartmentCode(bytes);
}

void treatment(const QByteArray& bytes)
{
    (void)ParseMedicalGet02(bytes);
}

void patientName(const QByteArray& bytes)
{
    const std::function<std::optional<QByteArray>(const QString&)> get = [&](const QString&) {
        return std::optional<QByteArray>(bytes);
    };
    (void)SearchByChartNumber(QStringLiteral("https://orca.invalid/api/"), QStringLiteral("1"), get);
}

// A difference export of one patient, every reception list, patient and checkup answer the
// same bytes: the reception reader, the birth-date reader and the checkup-date reader of the
// export, and what is computed from them.
void exportRun(const QByteArray& bytes, Folder& folder)
{
    QFile cache(folder.file(QStringLiteral("PatientCache.csv")));
    if (!cache.open(QIODevice::WriteOnly))
        std::abort();
    cache.write("\xEF\xBB\xBF"
                "00001,患者 一郎\r\n");
    cache.close();
    QFile ini(folder.file(QStringLiteral("user.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        std::abort();
    ini.write("[TOKUTEI]\r\nLASTFETCH=2024-05-19\r\n");
    ini.close();

    ReplayingOrca orca;
    orca.answer = bytes;
    FixedClock clock;
    CheckupExport run(orca, clock);
    const Result<bool> prepared = run.prepare();
    if (!prepared || !*prepared)
        std::abort();
    (void)run.run(true, folder.file(QStringLiteral("export.csv")));
    folder.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 11) {
    case 0:
        extractTag(bytes);
        break;
    case 1:
        receptionList(bytes, folder);
        break;
    case 2:
        drugSummary(bytes);
        break;
    case 3:
        drugDetail(bytes);
        break;
    case 4:
        medInfo(bytes);
        break;
    case 5:
        checkups(bytes);
        break;
    case 6:
        calendar(bytes);
        break;
    case 7:
        departments(bytes);
        break;
    case 8:
        treatment(bytes);
        break;
    case 9:
        patientName(bytes);
        break;
    case 10:
        exportRun(bytes, folder);
        break;
    }
    return 0;
}
