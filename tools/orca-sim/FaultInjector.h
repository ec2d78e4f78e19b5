// SPDX-License-Identifier: MIT
// Scripted transport faults of the simulator: error statuses, resets, delays, cut and broken bodies,
// refused TLS handshakes and client certificates demanded, and answers held until several
// requests are in flight at once.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Holds the requests of a gather rule until `count` of them are held together, then lets them
// all go and holds nothing more: a client that sends requests side by side is seen to do so
// however fast or slow the machine runs, and the requests after the gathering never wait. A
// request held for `guardMs` without the others arriving ends the holding as missed.
class GatherGate final {
public:
    enum class Outcome {
        Passed,   // not held, or let go with the others
        Gathered, // the request that completed the gathering (one per gate)
        Missed,   // the request whose guard ran out, or that saw the rule withdrawn (one per gate)
    };

    GatherGate(int count, int guardMs);
    // Waits until the gate opens or the guard runs out; call without any other lock held.
    // `onHeld` runs (under the gate's lock) when the request is about to wait.
    Outcome hold(const std::function<void()>& onHeld = {});
    // Lets every held request go at once (the rule was replaced or the server stops); if any
    // was held, the gate counts as missed.
    void withdraw();

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    const int m_count;
    const int m_guardMs;
    int m_held = 0;
    bool m_spent = false;
    bool m_withdrawn = false;
    bool m_missReported = false;
};

struct FaultRule {
    // Handshake and DemandCertificate act on a new TLS connection before any request is read:
    // their path part is "*" and n counts handshakes, not requests.
    // Gather holds its matching requests until `value` of them are held together (once).
    enum class Kind { Status, Reset, Delay, Truncate, Malformed, ResetBody, Handshake, DemandCertificate, Gather };
    static constexpr int kDefaultGuardMs = 60000;
    Kind kind = Kind::Status;
    QString pathPart; // substring of the request target (path and query); "*" matches every request
    QString bodyPart; // when not empty, a substring the request body must hold too
    int value = 0;    // status code, delay in milliseconds, or how many requests a gather holds
    int nth = 0;      // only the n-th matching request (1-based); 0 = every matching request
    int seen = 0;     // matching requests so far
    // Gather: how long a request is held at most, and the gate the copies of the rule share.
    int guardMs = kDefaultGuardMs;
    std::shared_ptr<GatherGate> gate;
};

// What to do with one request: wait first, then answer normally or apply one fault.
struct FaultDecision {
    std::vector<std::shared_ptr<GatherGate>> gates; // held at first, before the delay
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

    // Replaces the rules given on the command line or posted to the control endpoint; requests
    // held by the rules replaced go on at once.
    void setRules(QList<FaultRule> rules);
    // Lets every held request go (the server stops).
    void withdrawGates();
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
