// SPDX-License-Identifier: MIT
// What checking a downloaded installer costs. The image hash of a 78,000,000-byte program file
// (the size at which Quorvel treats a download as the full installer) beside a plain SHA-256
// of the same bytes, the baseline it should stay close to; and the whole check of a small
// signed file, which is the fixed part (trust store, chain, signature).
//
//   bench_signature --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "updater/signature/AuthenticodeReader.h"
#include "updater/signature/InstallerSignature.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>

namespace {

const QString kFixtures = QStringLiteral(TOLVANE_SOURCE_DIR "/tests/signature/fixtures/");

QByteArray fixture(const QString& name)
{
    QFile file(kFixtures + name);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

// An unsigned program file grown to the installer's size (the hash covers all of it).
const QByteArray& installerSized()
{
    static const QByteArray bytes = [] {
        QByteArray b = fixture(QStringLiteral("unsigned.exe"));
        b.resize(78'000'000, '\x5A');
        return b;
    }();
    return bytes;
}

void BM_ImageHash(benchmark::State& state)
{
    const QByteArray& file = installerSized();
    for (auto _ : state) {
        const Result<Authenticode::PeLayout> layout = Authenticode::readPeLayout(file);
        if (!layout)
            std::abort();
        benchmark::DoNotOptimize(Authenticode::imageDigest(file, *layout, EVP_sha256()));
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ImageHash)->Unit(benchmark::kMillisecond);

void BM_Sha256Baseline(benchmark::State& state)
{
    const QByteArray& file = installerSized();
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        unsigned int length = 0;
        EVP_Digest(file.constData(), size_t(file.size()), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_Sha256Baseline)->Unit(benchmark::kMillisecond);

void BM_VerifySmallSignedFile(benchmark::State& state)
{
    const QByteArray file = fixture(QStringLiteral("maker.exe"));
    QString thumbprint;
    for (const QByteArray& line : fixture(QStringLiteral("thumbprints.txt")).split('\n')) {
        if (line.startsWith("maker sha1 "))
            thumbprint = QString::fromLatin1(line.mid(11));
    }
    const SignerPolicy policy{{thumbprint}, kFixtures + QStringLiteral("root.pem")};
    for (auto _ : state) {
        if (!VerifyInstallerSignature(file, policy))
            std::abort();
    }
}
BENCHMARK(BM_VerifySmallSignedFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
