// SPDX-License-Identifier: MIT
// The choice of the client certificate a server asks for during the TLS handshake.
#pragma once

#include "net/HttpClient.h"

#include <QDateTime>
#include <QList>
#include <QString>

class Clock;

// A candidate certificate as the HTTP client offers it.
struct ClientCertificateCandidate {
    QString Subject; // "CN=..., O=..., C=JP"
    QString Issuer;
    // End of validity, local time; a null date-time when it is not known.
    QDateTime Expiry;
    // Which certificate of the personal store this is (SHA-1, upper-case hexadecimal).
    QString Thumbprint;
};

// The medical association's domain name, as it appears in the issuer of the certificates
// issued for the cloud service.
inline constexpr char kMedicalAssociationDomain[] = "med.or.jp";

// Picks the certificate to present: the first unexpired candidate with one of ORCA's
// keywords, else the first unexpired one, else the first one even though it has expired.
// -1 for an empty list. Writes the "ClientCert" log lines as it goes.
int ChooseClientCertificate(const QList<ClientCertificateCandidate>& list, const Clock& clock);
int ChooseClientCertificate(const QList<ClientCertificateCandidate>& list);

// Every candidate in that order of preference: the unexpired ones with a keyword, the other
// unexpired ones, then the expired ones, each group in list order. Its first element is the
// choice; the others are where the choice goes on when a certificate's key cannot be opened.
// Writes no log.
QList<int> ClientCertificatePreferenceOrder(const QList<ClientCertificateCandidate>& list, const Clock& clock);

// The client-certificate handler both windows attach to their HTTP client: sets the index
// to the choice, or leaves it as the HTTP client set it when there is none.
void NetHTTPClient1NeedClientCertificate(const QList<ClientCertificateCandidate>& candidates, int& index);

// The candidates of the user's personal store: certificates with a private key that may be
// used for client authentication.
QList<ClientCertificateCandidate> clientCertificateCandidates();

// What the HTTP client calls when a server asks for a client certificate: the store's
// candidates go through the handler, and the chosen certificate is loaded with its key and
// chain. When its key cannot be opened (made by another user or on another machine), the
// next candidate in the order of preference is tried. No candidate, or no key that opens:
// nothing, and the handshake goes on without a certificate. Never throws (it runs inside
// OpenSSL's handshake).
ClientCertificateProvider makeClientCertificateProvider();
