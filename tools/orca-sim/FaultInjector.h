// SPDX-License-Identifier: MIT
// Scripted transport faults of the simulator: error statuses, resets, delays, cut and broken bodies,
// refused TLS handshakes and client certificates demanded.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>

struct FaultRule {
    // Handshake and DemandCertificate act on a new TLS connection before any request is read:
    // their path part is "*" and n counts handshakes, not requests.
    enum class Kind { Status, Reset, Delay, Truncate, Malformed, ResetBody, Handshake, DemandCertificate };
    Kind kind = Kind::Status;
    QString pathPart; // substring of the request target (path and query); "*" matches every request
    QString bodyPart; // when not empty, a substring the request body must hold too
    int value = 0;    // status code or delay in milliseconds
    int nth = 0;      // only the n-th matching request (1-based); 0 = every matching request
    int seen = 0;     // matching requests so far
};

// What to do with one request: wait first, then answer normally or apply one fault.
struct FaultDecision {
    int delayMs = 0;
    bool fault = false;
    FaultRule::Kind kind = FaultRule::Kind::Status;
    int status = 0;
};

class FaultInjector final {
public:
    // Parses rules, one per line; blank lines and lines starting with '#' are skipped.
    // Returns false with an error text naming the line when a rule cannot be read.
    static bool parseRules(const QString& text, QList<FaultRule>* rules, QString* error);

    // Replaces the rules given on the command line or posted to the control endpoint.
    void setRules(QList<FaultRule> rules);
    QString rulesText() const;
    // The control file is read again before every request; its counters restart when it changes.
    void setControlFile(const QString& path);

    // Counts the request against every rule and decides what happens to it.
    FaultDecision decide(const QString& target, const QByteArray& body = QByteArray());
    // Counts a new TLS handshake against the handshake rules: Handshake (refuse it),
    // DemandCertificate (refuse it unless the client presents a certificate), or no fault.
    FaultDecision decideHandshake();

private:
    void reloadControlFile();

    mutable std::mutex m_mutex;
    QList<FaultRule> m_rules;
    QString m_controlFile;
    QByteArray m_controlContent;
    QList<FaultRule> m_fileRules;
};
