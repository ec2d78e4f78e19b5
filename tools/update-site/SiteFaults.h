// SPDX-License-Identifier: MIT
// Scripted faults of the simulated update site.
#pragma once

#include <QList>
#include <QString>

#include <mutex>

// One rule: what happens to requests whose path contains `pathPart`.
struct SiteFault {
    enum class Kind {
        Status,   // answer `value` without a body
        Html404,  // a 404 answer with an HTML page as its body
        Reset,    // abort the connection with a TCP reset
        Slow,     // send the body in 16 KiB pieces, `value` milliseconds apart
        Cut,      // announce the whole length, send `value` bytes, then close
        Redirect, // answer 302 with `target` (a path or an address) as its Location
    };
    Kind kind = Kind::Status;
    QString pathPart;
    int value = 0;
    QString target;
    int remaining = -1; // requests the rule still applies to; -1 for every request
};

class SiteFaults final {
public:
    // One rule a line: "status PATH CODE [COUNT]", "html404 PATH [COUNT]", "reset PATH [COUNT]",
    // "slow PATH MS [COUNT]", "cut PATH BYTES [COUNT]", "redirect PATH TARGET [COUNT]". Blank lines and "#" comments are skipped.
    // False with the reason when a line cannot be read.
    static bool parse(const QString& text, QList<SiteFault>* rules, QString* error);

    void set(QList<SiteFault> rules);
    void append(const QList<SiteFault>& rules);

    // The first rule, in the order given, that matches the path and still applies; it counts the
    // request. Requests that no rule takes are answered normally.
    bool take(const QString& path, SiteFault* fault);

private:
    std::mutex m_mutex;
    QList<SiteFault> m_rules;
};
