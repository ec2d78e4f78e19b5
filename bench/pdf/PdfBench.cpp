// SPDX-License-Identifier: MIT
// The PDF text reader on a long generated document, against pdftotext and the inflate-only floor.
//
// Three measurements of the same file in the same run:
//   ExtractPdfText   our reader: read the file, inflate every stream, build the character map,
//                    collect the Tj/TJ text;
//   InflateOnly      the floor: read the file, find the streams the same way and inflate each
//                    with zlib into a scratch buffer, nothing else;
//   Pdftotext        poppler's pdftotext on the same file, text to /dev/null (a full PDF engine).
// At the end the ratios and the peak resident memory of each are printed.
//
// The file is made by tests/pdf/make_pdf.py (1500 pages, about 3.3 MB, unless TOLVANE_PDF_BENCH_PAGES says
// otherwise), or taken from TOLVANE_PDF_BENCH_FILE.
#include "pdf/PdfDateExtract.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

QString g_file;
QString g_pdftotext;
long g_peakReaderKb = 0;
long g_peakPdftotextKb = 0;
long g_baselineKb = 0;

long selfPeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ExtractPdfText(benchmark::State& state)
{
    qsizetype chars = 0;
    for (auto _ : state) {
        const PdfTextResult text = ExtractPdfText(g_file);
        chars = text.text.size();
        benchmark::DoNotOptimize(text.text.constData());
    }
    g_peakReaderKb = selfPeakKb();
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_file).size());
    state.counters["text_chars"] = double(chars);
}

void BM_InflateOnly(benchmark::State& state)
{
    static const QByteArray kStream("stream");
    static const QByteArray kEnd("endstream");
    std::vector<unsigned char> scratch(1 << 16);
    qint64 inflated = 0;
    for (auto _ : state) {
        const PdfFileBytes bytes = ReadPdfFileBytes(g_file);
        const QByteArray file = bytes.view();
        inflated = 0;
        qsizetype at = 0;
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
            z_stream zs;
            std::memset(&zs, 0, sizeof zs);
            inflateInit(&zs);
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
            inflateEnd(&zs);
            at = e + 9;
        }
        benchmark::DoNotOptimize(inflated);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_file).size());
    state.counters["inflated_bytes"] = double(inflated);
}

void BM_Pdftotext(benchmark::State& state)
{
    if (g_pdftotext.isEmpty()) {
        state.SkipWithError("pdftotext (poppler-utils) is not installed");
        return;
    }
    const std::string program = g_pdftotext.toStdString();
    const std::string file = g_file.toStdString();
    for (auto _ : state) {
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-enc"),
                                   const_cast<char*>("UTF-8"), const_cast<char*>(file.c_str()),
                                   const_cast<char*>("/dev/null"), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("pdftotext could not be started");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        g_peakPdftotextKb = std::max(g_peakPdftotextKb, long(usage.ru_maxrss));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pdftotext failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_file).size());
}

BENCHMARK(BM_ExtractPdfText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints the usual table, then the ratios of the three mean times.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double reader = m_ms["BM_ExtractPdfText"];
        const double floor = m_ms["BM_InflateOnly"];
        const double poppler = m_ms["BM_Pdftotext"];
        std::printf("\nfile: %s (%lld bytes)\n", qPrintable(g_file), static_cast<long long>(QFileInfo(g_file).size()));
        if (reader > 0 && poppler > 0)
            std::printf("pdftotext / ExtractPdfText      = %.1fx (aim: at least 8x)\n", poppler / reader);
        if (reader > 0 && floor > 0)
            std::printf("ExtractPdfText / inflate floor  = %.2fx (aim: at most 2x)\n", reader / floor);
        // A spawned child's ru_maxrss can include the image it was started from; pdftotext's own
        // peak is measured with /usr/bin/time -v (see README.md).
        std::printf("peak RSS: process before reading %ld KiB, after ExtractPdfText %ld KiB; pdftotext child <= %ld KiB\n",
                    g_baselineKb, g_peakReaderKb, g_peakPdftotextKb);
    }

private:
    std::map<std::string, double> m_ms;
};

QString generate(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("bench.pdf"));
    const QString pages = qEnvironmentVariableIsSet("TOLVANE_PDF_BENCH_PAGES")
                              ? qEnvironmentVariable("TOLVANE_PDF_BENCH_PAGES")
                              : QStringLiteral("1500");
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(TOLVANE_SOURCE_DIR "/tests/pdf/make_pdf.py"), QStringLiteral("bench"), path,
                  QStringLiteral("--pages"), pages});
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        std::fprintf(stderr, "make_pdf.py failed: %s\n", python.readAllStandardError().constData());
        return {};
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_file = qEnvironmentVariable("TOLVANE_PDF_BENCH_FILE");
    if (g_file.isEmpty())
        g_file = generate(dir);
    if (g_file.isEmpty() || !QFileInfo(g_file).isFile())
        return 1;
    g_pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    g_baselineKb = selfPeakKb();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
