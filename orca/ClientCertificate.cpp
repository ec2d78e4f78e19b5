// SPDX-License-Identifier: MIT
// Client-certificate choice, the windows' handler and the provider of the HTTP client.
#include "ClientCertificate.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/TextRules.h"
#include "platform/CertStore.h"

namespace {

// An unknown expiry is the zero date-time of the clinic's Windows programs, 1899/12/30.
QString expiryText(const QDateTime& expiry)
{
    if (!expiry.isValid())
        return QStringLiteral("1899/12/30");
    return expiry.toString(QStringLiteral("yyyy/MM/dd"));
}

// The word "orca" counts in the subject or the issuer, while the keywords in the loop count in the
// issuer only. Both texts are lower-cased first, so a keyword added here must be written in lower
// case to match.
bool carriesOrcaKeyword(const ClientCertificateCandidate& candidate)
{
    const QString subject = asciiLower(candidate.Subject);
    const QString issuer = asciiLower(candidate.Issuer);
    if (issuer.contains(QLatin1String("orca")) || subject.contains(QLatin1String("orca")))
        return true;
    for (const char* keyword : {"orcamo", kMedicalAssociationDomain, "jmari", "nichii"}) {
        if (issuer.contains(QLatin1String(keyword)))
            return true;
    }
    return false;
}

} // namespace

// Returns an index into the list, or -1 only when the list is empty. The first unexpired candidate
// with a keyword wins, then the first unexpired one, then entry 0. With [expired ORCA, valid
// plain, valid ORCA] the result is 2; without the last entry it is 1; with the first alone it is
// 0.
int ChooseClientCertificate(const QList<ClientCertificateCandidate>& list, const Clock& clock)
{
    WriteLog(QStringLiteral("ClientCert: 候補 %1 件").arg(list.size()));
    if (list.isEmpty()) {
        WriteLog(QStringLiteral("ClientCert: 使用できる証明書がありません"));
        return -1;
    }

    const QDateTime now = clock.now();
    int firstValid = -1;
    int chosen = -1;
    for (int i = 0; i < list.size(); ++i) {
        const ClientCertificateCandidate& candidate = list.at(i);
        WriteLog(QStringLiteral("ClientCert[%1] Subject=%2 Issuer=%3 Expiry=%4")
                     .arg(i)
                     .arg(candidate.Subject, candidate.Issuer, expiryText(candidate.Expiry)));
        // An unknown expiry does not exclude a candidate, and one that expires exactly now still
        // counts as valid.
        if (candidate.Expiry.isValid() && now > candidate.Expiry) {
            WriteLog(QStringLiteral("ClientCert[%1] 期限切れのため除外").arg(i));
            continue;
        }
        // Kept only as a fallback: the scan goes on, since a later candidate may carry a keyword.
        if (firstValid == -1)
            firstValid = i;
        if (carriesOrcaKeyword(candidate)) {
            chosen = i;
            break;
        }
    }
    if (chosen == -1)
        chosen = firstValid;
    if (chosen == -1) {
        chosen = 0;
        WriteLog(QStringLiteral("ClientCert: 期限内の証明書が無いため[0]を使用"));
    }
    WriteLog(QStringLiteral("ClientCert: [%1] を使用").arg(chosen));
    return chosen;
}

int ChooseClientCertificate(const QList<ClientCertificateCandidate>& list)
{
    return ChooseClientCertificate(list, Clock::system());
}

// Returns every index once, keeping the list order within each group. Expiry is tested before the
// keyword, so an expired ORCA certificate goes last: [expired ORCA, valid plain, valid ORCA] gives
// 2, 1, 0.
QList<int> ClientCertificatePreferenceOrder(const QList<ClientCertificateCandidate>& list, const Clock& clock)
{
    const QDateTime now = clock.now();
    QList<int> keyword;
    QList<int> unexpired;
    QList<int> expired;
    for (int i = 0; i < list.size(); ++i) {
        const ClientCertificateCandidate& candidate = list.at(i);
        if (candidate.Expiry.isValid() && now > candidate.Expiry)
            expired.append(i);
        else if (carriesOrcaKeyword(candidate))
            keyword.append(i);
        else
            unexpired.append(i);
    }
    return keyword + unexpired + expired;
}

void NetHTTPClient1NeedClientCertificate(const QList<ClientCertificateCandidate>& candidates, int& index)
{
    const int chosen = ChooseClientCertificate(candidates);
    // For an empty list the caller's index stays as it was.
    if (chosen >= 0)
        index = chosen;
}

QList<ClientCertificateCandidate> clientCertificateCandidates()
{
    QList<ClientCertificateCandidate> candidates;
    for (const StoredCertificate& stored : CertStore().clientCertificates())
        candidates.append({stored.subject, stored.issuer, stored.expiry, stored.thumbprint});
    return candidates;
}

// The provider reads the store anew on each call, so a changed store shows at the next certificate
// request without a new provider.
ClientCertificateProvider makeClientCertificateProvider()
{
    return []() -> std::unique_ptr<ClientCredential> {
        // OpenSSL's certificate callback in HttpClient runs this, and an exception must not unwind
        // through its C frames; a failure becomes "no certificate" instead.
        try {
            const QList<ClientCertificateCandidate> candidates = clientCertificateCandidates();
            int index = -1;
            NetHTTPClient1NeedClientCertificate(candidates, index);
            if (index < 0 || index >= candidates.size())
                return nullptr;
            // The handler's choice first, then the rest in the order of preference.
            QList<int> order = ClientCertificatePreferenceOrder(candidates, Clock::system());
            // Removing before prepending keeps the index from being tried twice: order 2, 1, 0
            // with index 1 becomes 1, 2, 0.
            order.removeAll(index);
            order.prepend(index);
            const CertStore store;
            for (const int i : order) {
                std::optional<LoadedCredential> loaded = store.loadCredential(candidates.at(i).Thumbprint);
                if (!loaded) {
                    WriteLog(QStringLiteral("ClientCert: [%1] の秘密鍵を読めません").arg(i));
                    // A certificate whose credential does not load can't answer the server, so the
                    // next in order gets its turn, expired ones last.
                    continue;
                }
                // The handler's own choice was already logged when it was chosen; only a
                // substitute needs a line.
                if (i != index)
                    WriteLog(QStringLiteral("ClientCert: [%1] を使用").arg(i));
                return std::make_unique<ClientCredential>(std::move(loaded->certificate), std::move(loaded->key),
                                                          std::move(loaded->chain));
            }
            return nullptr;
        } catch (...) {
            return nullptr;
        }
    };
}
