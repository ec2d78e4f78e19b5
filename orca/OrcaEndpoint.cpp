// SPDX-License-Identifier: MIT
// The endpoint of a request to ORCA.
#include "OrcaEndpoint.h"

#include "core/TextRules.h"

namespace {

// An on-premises ORCA answers its API on port 8000 over plain HTTP.
QString onPremisesBase(const QString& address)
{
    return QStringLiteral("http://") + trimText(address) + QStringLiteral(":8000/api/");
}

} // namespace

ConnectionKind connectionKindOf(const QString& chck)
{
    const QString kind = trimText(chck);
    // The match is exact after trimming, so "01" or an empty value ends up as Unset.
    if (kind == QLatin1String("1"))
        return ConnectionKind::Cloud;
    if (kind == QLatin1String("2"))
        return ConnectionKind::OnPremises;
    return ConnectionKind::Unset;
}

OrcaEndpoint::OrcaEndpoint(ConnectionKind kind, QString base)
    : m_kind(kind)
    , m_base(std::move(base))
{ }

OrcaEndpoint OrcaEndpoint::forRequests(ConnectionKind kind, const QString& url, const QString& address)
{
    // With a blank address only the base falls back to `url`; the kind stays OnPremises, so
    // limitsTls() is false for that request too.
    const bool onPremises = kind == ConnectionKind::OnPremises && !isBlank(address);
    return OrcaEndpoint(kind, onPremises ? onPremisesBase(address) : url);
}

OrcaEndpoint OrcaEndpoint::forConnectionTest(ConnectionKind kind, const QString& url, const QString& address)
{
    return OrcaEndpoint(kind, kind == ConnectionKind::OnPremises ? onPremisesBase(address) : url);
}

void OrcaEndpoint::setCredentials(const QString& user, const QString& key)
{
    m_user = trimText(user);
    m_key = trimText(key);
}

void OrcaEndpoint::setCaFile(const QString& pemPath)
{
    m_caFile = trimText(pemPath);
}

void OrcaEndpoint::setClientCertificateProvider(ClientCertificateProvider provider)
{
    m_certificates = std::move(provider);
}

QString OrcaEndpoint::loggedUrl(const QString& path) const
{
    return withoutUserInfo(url(path));
}

void OrcaEndpoint::prepare(HttpClient& client) const
{
    if (limitsTls())
        LimitToTls12And13(client);
    // Both are set on each call, even when empty, so a reused client does not keep the values of
    // an earlier endpoint.
    client.setExtraCaFile(m_caFile);
    client.setClientCertificateProvider(m_certificates);
}

HttpRequest OrcaEndpoint::request(const QString& path) const
{
    HttpRequest request;
    request.method = "GET";
    request.url = url(path);
    request.user = m_user;
    request.password = m_key;
    request.maxResponseBytes = kOrcaAnswerLimit;
    return request;
}

void LimitToTls12And13(HttpClient& client)
{
    client.limitToTls12And13();
}

QString withoutUserInfo(const QString& url)
{
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return url;
    const qsizetype hostStart = scheme + 3;
    // User info can only stand before the first slash, so an "@" in the path or query must not
    // count.
    qsizetype hostEnd = url.indexOf(QLatin1Char('/'), hostStart);
    if (hostEnd < 0)
        hostEnd = url.size();
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart)
        return url;
    return url.left(hostStart) + url.mid(at + 1);
}
