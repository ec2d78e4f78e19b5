// SPDX-License-Identifier: MIT
// The PDF text reader on two long documents, against pdftotext and the inflate-only floor.
//
// The documents: "generated" is written by tests/pdf/make_pdf.py (1500 pages of table rows, the
// four ways of showing text); "itext" is a 340-page drug-information document written by iText 5
// (bench/pdf/ItextDrugInfo.java: Noto Sans CJK JP subsets with Identity-H, JPEG drug photos),
// skipped with a note when Java or iText is not installed. TOLVANE_PDF_BENCH_FILE reads one
// given file instead; TOLVANE_PDF_BENCH_DIR keeps the generated files there and reuses them.
//
// For each document, all in the same run:
//   ExtractPdfText      our reader, called again and again in this process (warm memory);
//   InflateOnly         the floor, the same way: read the file, find the streams as the reader
//                       does and inflate each with zlib, nothing else;
//   Once/reader         one reading in a fresh process, as `tolvane-cli pdf-text FILE` does it
//                       (read, extract, write the text as UTF-8 to /dev/null);
//   Once/inflate        the floor once in a fresh process;
//   Once/start          a fresh process of this program that does nothing (its start-up);
//   Pdftotext           poppler's `pdftotext -enc UTF-8 FILE /dev/null`, and on a one-page
//                       file for its start-up.
// Every time is CPU time (user + system; of the child for the process measurements), the
// median of the runs. At the end the ratios of the aims are printed: pdftotext's work against
// the reader's (at least 8) and the reader against the inflate floor (at most 2), both for the
// reader in a warm process and for one reading in a fresh process (start-up taken off both).
#include "cli/PdfCommands.h"
#include "pdf/PdfTextReader.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

struct Document {
    std::string label;
    QString path;
};

std::string g_self;
QString g_pdftotext;
QString g_onePage;
// Seconds of CPU time of every run, by benchmark name.
std::map<std::string, std::vector<double>> g_runs;

double cpuSeconds(const timeval& user, const timeval& system)
{
    return double(user.tv_sec + system.tv_sec) + double(user.tv_usec + system.tv_usec) / 1e6;
}

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage.ru_utime, usage.ru_stime);
}

// Runs the program with its output to /dev/null; the child's CPU seconds, or -1 when it could
// not be started or failed.
double runChild(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return cpuSeconds(usage.ru_utime, usage.ru_stime);
}

void BM_ExtractPdfText(benchmark::State& state, const std::string& name, const QString& path)
{
    qsizetype chars = 0;
    for (auto _ : state) {
        const double before = selfCpuSeconds();
        const Result<QString> text = ExtractPdfText(path);
        g_runs[name].push_back(selfCpuSeconds() - before);
        chars = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.counters["text_chars"] = double(chars);
}

// The floor: what any reader of every stream must do.
qint64 inflateAll(const QString& path)
{
    static const QByteArray kStream("stream");
    static const QByteArray kEnd("endstream");
    std::vector<unsigned char> scratch(1 << 16);
    const Result<PdfFileBytes> bytes = ReadPdfFileBytes(path);
    const QByteArray file = bytes ? bytes->view() : QByteArray();
    qint64 inflated = 0;
    qsizetype at = 0;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    inflateInit(&zs);
    while (true) {
        const qsizetype s = FindBytes(file, kStream, at);
        if (s < 0)
            break;
        qsizetype d = s + 6;
        if (d < file.size() && file[d] == '\r')
            ++d;
        if (d < file.size() && file[d] == '\n')
            ++d;
        const qsizetype e = FindBytes(file, kEnd, d);
        if (e < 0)
            break;
        inflateReset(&zs);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.constData() + d));
        zs.avail_in = uInt(e - d);
        int rc = Z_OK;
        while (rc == Z_OK) {
            zs.next_out = scratch.data();
            zs.avail_out = uInt(scratch.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            inflated += qint64(scratch.size() - zs.avail_out);
            if (zs.avail_out != 0 && zs.avail_in == 0)
                break;
        }
        at = e + 9;
    }
    inflateEnd(&zs);
    return inflated;
}

void BM_InflateOnly(benchmark::State& state, const std::string& name, const QString& path)
{
    qint64 inflated = 0;
    for (auto _ : state) {
        const double before = selfCpuSeconds();
        inflated = inflateAll(path);
        g_runs[name].push_back(selfCpuSeconds() - before);
        benchmark::DoNotOptimize(inflated);
    }
    state.counters["inflated_bytes"] = double(inflated);
}

// A fresh process; the iteration's time is its CPU time.
void BM_Child(benchmark::State& state, const std::string& name, const std::vector<std::string>& args)
{
    for (auto _ : state) {
        const double seconds = runChild(args);
        if (seconds < 0) {
            state.SkipWithError(("could not run " + args.front()).c_str());
            return;
        }
        g_runs[name].push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The usual table, then for each document the medians and the ratios of the aims.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Document> documents)
        : m_documents(std::move(documents))
    { }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ms = [](const std::string& name) { return median(g_runs[name]) * 1000; };
        const double pdftotextStart = ms("Pdftotext/one-page");
        for (const Document& d : m_documents) {
            const std::string& l = d.label;
            const double warm = ms("ExtractPdfText/" + l);
            const double floor = ms("InflateOnly/" + l);
            const double start = ms("Once/" + l + "/start");
            const double once = ms("Once/" + l + "/reader") - start;
            const double onceFloor = ms("Once/" + l + "/inflate") - start;
            const double poppler = ms("Pdftotext/" + l) - pdftotextStart;
            std::printf("\n%s: %s (%lld bytes), CPU time, medians\n", l.c_str(), qPrintable(d.path),
                        static_cast<long long>(QFileInfo(d.path).size()));
            std::printf("  reader %.1f ms, inflate floor %.1f ms (warm process)\n", warm, floor);
            std::printf(
                "  reader %.1f ms, inflate floor %.1f ms (one reading in a fresh process, less its start-up %.1f ms)\n",
                once, onceFloor, start);
            std::printf("  pdftotext %.1f ms (less its start-up %.1f ms)\n", poppler, pdftotextStart);
            if (poppler > 0 && warm > 0 && once > 0)
                std::printf("  pdftotext / reader      = %.1fx warm, %.1fx fresh process (aim: at least 8x)\n",
                            poppler / warm, poppler / once);
            if (floor > 0 && onceFloor > 0)
                std::printf("  reader / inflate floor  = %.2fx warm, %.2fx fresh process (aim: at most 2x)\n",
                            warm / floor, once / onceFloor);
        }
    }

private:
    std::vector<Document> m_documents;
};

bool generate(const QStringList& command, const QString& path)
{
    if (QFileInfo(path).isFile())
        return true;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.first(), command.mid(1) << path);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "not measured: %s failed\n", qPrintable(command.join(u' ')));
        QFile::remove(path);
        return false;
    }
    return true;
}

// The modes of the child processes: `bench_pdf --once reader|inflate|start FILE`.
int once(const char* mode, const char* file)
{
    const QString path = QString::fromLocal8Bit(file);
    if (std::strcmp(mode, "reader") == 0) {
        QFile devNull(QStringLiteral("/dev/null"));
        if (!devNull.open(QIODevice::WriteOnly))
            return 1;
        QTextStream out(&devNull);
        QTextStream err(stderr);
        out.setEncoding(QStringConverter::Utf8);
        return runPdfText(path, out, err);
    }
    if (std::strcmp(mode, "inflate") == 0)
        return inflateAll(path) >= 0 ? 0 : 1;
    return std::strcmp(mode, "start") == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return once(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    g_self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();

    QTemporaryDir temporary;
    const QString dir = qEnvironmentVariableIsSet("TOLVANE_PDF_BENCH_DIR")
        ? qEnvironmentVariable("TOLVANE_PDF_BENCH_DIR")
        : temporary.path();
    const QString source = QStringLiteral(TOLVANE_SOURCE_DIR);
    std::vector<Document> documents;
    if (qEnvironmentVariableIsSet("TOLVANE_PDF_BENCH_FILE")) {
        documents.push_back({"file", qEnvironmentVariable("TOLVANE_PDF_BENCH_FILE")});
    } else {
        const QString generated = dir + QStringLiteral("/generated-1500.pdf");
        if (generate({QStringLiteral("python3"), source + QStringLiteral("/tests/pdf/make_pdf.py"),
                      QStringLiteral("bench"), QStringLiteral("--pages"), QStringLiteral("1500")},
                     generated))
            documents.push_back({"generated", generated});
        const QString itext = dir + QStringLiteral("/itext-340.pdf");
        if (generate({QStringLiteral("bash"), source + QStringLiteral("/bench/pdf/make_itext_pdf.sh")}, itext))
            documents.push_back({"itext", itext});
    }
    g_onePage = dir + QStringLiteral("/one-page.pdf");
    generate({QStringLiteral("python3"), source + QStringLiteral("/tests/pdf/make_pdf.py"), QStringLiteral("bench"),
              QStringLiteral("--pages"), QStringLiteral("1")},
             g_onePage);
    g_pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (g_pdftotext.isEmpty())
        std::fprintf(stderr, "not measured: pdftotext (poppler-utils) is not installed\n");
    if (documents.empty())
        return 1;

    const auto pdftotext = [](const QString& file) {
        return std::vector<std::string>{g_pdftotext.toStdString(), "-enc", "UTF-8", file.toStdString(), "/dev/null"};
    };
    for (const Document& d : documents) {
        const std::string l = d.label;
        const std::string file = d.path.toStdString();
        const std::string extract = "ExtractPdfText/" + l;
        const std::string inflateOnly = "InflateOnly/" + l;
        benchmark::RegisterBenchmark(extract.c_str(), BM_ExtractPdfText, extract, d.path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(inflateOnly.c_str(), BM_InflateOnly, inflateOnly, d.path)
            ->Unit(benchmark::kMillisecond);
        for (const char* mode : {"start", "reader", "inflate"}) {
            const std::string name = "Once/" + l + "/" + mode;
            benchmark::RegisterBenchmark(name.c_str(), BM_Child, name,
                                         std::vector<std::string>{g_self, "--once", mode, file})
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(15);
        }
        const std::string poppler = "Pdftotext/" + l;
        if (!g_pdftotext.isEmpty())
            benchmark::RegisterBenchmark(poppler.c_str(), BM_Child, poppler, pdftotext(d.path))
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(7);
    }
    if (!g_pdftotext.isEmpty())
        benchmark::RegisterBenchmark("Pdftotext/one-page", BM_Child, std::string("Pdftotext/one-page"),
                                     pdftotext(g_onePage))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(15);

    RatioReporter reporter(documents);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
