// SPDX-License-Identifier: MIT
// Scripted transport faults of the simulator: error statuses, resets, delays, cut and broken bodies,
// refused TLS handshakes and client certificates demanded, and answers held until several
// requests are in flight at once.
#include "FaultInjector.h"

#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>

namespace {

bool readNumber(const QString& text, int min, int max, int* out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        return false;
    *out = value;
    return true;
}

QString kindName(FaultRule::Kind kind)
{
    switch (kind) {
    case FaultRule::Kind::Status:
        return QStringLiteral("status");
    case FaultRule::Kind::Reset:
        return QStringLiteral("reset");
    case FaultRule::Kind::Delay:
        return QStringLiteral("delay");
    case FaultRule::Kind::Truncate:
        return QStringLiteral("truncate");
    case FaultRule::Kind::Malformed:
        return QStringLiteral("malformed");
    case FaultRule::Kind::ResetBody:
        return QStringLiteral("resetbody");
    case FaultRule::Kind::Handshake:
        return QStringLiteral("handshake");
    case FaultRule::Kind::DemandCertificate:
        return QStringLiteral("demandcert");
    case FaultRule::Kind::Gather:
        return QStringLiteral("gather");
    }
    return QString();
}

bool isHandshakeKind(FaultRule::Kind kind)
{
    return kind == FaultRule::Kind::Handshake || kind == FaultRule::Kind::DemandCertificate;
}

bool matches(FaultRule& rule, const QString& target, const QByteArray& body)
{
    if (rule.pathPart != QLatin1String("*") && !target.contains(rule.pathPart))
        return false;
    if (!rule.bodyPart.isEmpty() && !QString::fromUtf8(body).contains(rule.bodyPart))
        return false;
    ++rule.seen;
    return rule.nth == 0 || rule.seen == rule.nth;
}

void withdrawAll(const QList<FaultRule>& rules)
{
    for (const FaultRule& rule : rules) {
        if (rule.gate)
            rule.gate->withdraw();
    }
}

} // namespace

GatherGate::GatherGate(int count, int guardMs)
    : m_count(count)
    , m_guardMs(guardMs)
{ }

GatherGate::Outcome GatherGate::hold(const std::function<void()>& onHeld)
{
    std::unique_lock lock(m_mutex);
    if (m_spent)
        return Outcome::Passed;
    if (++m_held >= m_count) {
        m_spent = true;
        m_opened.notify_all();
        return Outcome::Gathered;
    }
    if (onHeld)
        onHeld();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_guardMs);
    if (!m_opened.wait_until(lock, deadline, [this] { return m_spent; })) {
        // The guard ran out before the others arrived: everyone held goes.
        m_spent = true;
        m_opened.notify_all();
    } else if (!m_withdrawn) {
        return Outcome::Passed;
    }
    // Missed (the guard ran out or the rule was withdrawn), reported by one request only.
    if (m_missReported)
        return Outcome::Passed;
    m_missReported = true;
    return Outcome::Missed;
}

void GatherGate::withdraw()
{
    const std::lock_guard lock(m_mutex);
    if (m_spent)
        return;
    m_spent = true;
    m_withdrawn = m_held > 0;
    m_opened.notify_all();
}

bool FaultInjector::parseRules(const QString& text, QList<FaultRule>* rules, QString* error)
{
    rules->clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString& verb = words.at(0);
        FaultRule rule;
        // Words after the path part: the value (status and delay only), then the optional n.
        int valueWords = 0;
        if (verb == QLatin1String("status")) {
            rule.kind = FaultRule::Kind::Status;
            valueWords = 1;
        } else if (verb == QLatin1String("delay")) {
            rule.kind = FaultRule::Kind::Delay;
            valueWords = 1;
        } else if (verb == QLatin1String("reset")) {
            rule.kind = FaultRule::Kind::Reset;
        } else if (verb == QLatin1String("truncate")) {
            rule.kind = FaultRule::Kind::Truncate;
        } else if (verb == QLatin1String("malformed")) {
            rule.kind = FaultRule::Kind::Malformed;
        } else if (verb == QLatin1String("resetbody")) {
            rule.kind = FaultRule::Kind::ResetBody;
        } else if (verb == QLatin1String("handshake")) {
            rule.kind = FaultRule::Kind::Handshake;
        } else if (verb == QLatin1String("demandcert")) {
            rule.kind = FaultRule::Kind::DemandCertificate;
        } else if (verb == QLatin1String("gather")) {
            rule.kind = FaultRule::Kind::Gather;
            valueWords = 1;
        } else {
            *error = QStringLiteral("line %1: unknown rule \"%2\"").arg(i + 1).arg(verb);
            return false;
        }
        const int given = words.size() - 2;
        if (given < valueWords || given > valueWords + 1) {
            *error = QStringLiteral("line %1: wrong number of words in \"%2\"").arg(i + 1).arg(line);
            return false;
        }
        rule.pathPart = words.at(1);
        // "PATH#TEXT": the body must hold TEXT as well (a target never holds "#").
        if (const qsizetype hash = rule.pathPart.indexOf(QLatin1Char('#')); hash >= 0) {
            rule.bodyPart = rule.pathPart.mid(hash + 1);
            rule.pathPart.truncate(hash);
            if (rule.pathPart.isEmpty() || rule.bodyPart.isEmpty()) {
                *error = QStringLiteral("line %1: empty path or body part in \"%2\"").arg(i + 1).arg(words.at(1));
                return false;
            }
        }
        if (isHandshakeKind(rule.kind) && rule.pathPart != QLatin1String("*")) {
            // The handshake comes before the request: there is no path to match yet.
            *error = QStringLiteral("line %1: \"%2\" applies to every connection; its path part must be *")
                         .arg(i + 1)
                         .arg(verb);
            return false;
        }
        if (valueWords == 1) {
            const bool ok = rule.kind == FaultRule::Kind::Status ? readNumber(words.at(2), 100, 599, &rule.value)
                : rule.kind == FaultRule::Kind::Gather           ? readNumber(words.at(2), 1, 1000, &rule.value)
                                                                 : readNumber(words.at(2), 0, 600000, &rule.value);
            if (!ok) {
                *error = QStringLiteral("line %1: bad value \"%2\"").arg(i + 1).arg(words.at(2));
                return false;
            }
        }
        if (rule.kind == FaultRule::Kind::Gather) {
            // A gather is spent once; its last word is the guard instead of a request number.
            if (given == valueWords + 1 && !readNumber(words.last(), 1, 600000, &rule.guardMs)) {
                *error = QStringLiteral("line %1: bad guard \"%2\"").arg(i + 1).arg(words.last());
                return false;
            }
            rule.gate = std::make_shared<GatherGate>(rule.value, rule.guardMs);
        } else if (given == valueWords + 1 && !readNumber(words.last(), 1, 1000000000, &rule.nth)) {
            *error = QStringLiteral("line %1: bad request number \"%2\"").arg(i + 1).arg(words.last());
            return false;
        }
        rules->append(rule);
    }
    return true;
}

void FaultInjector::setRules(QList<FaultRule> rules)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    withdrawAll(m_rules);
    m_rules = std::move(rules);
}

void FaultInjector::withdrawGates()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    withdrawAll(m_rules);
    withdrawAll(m_fileRules);
}

QString FaultInjector::rulesText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QString text;
    for (const QList<FaultRule>* list : {&m_rules, &m_fileRules}) {
        for (const FaultRule& r : *list) {
            text += kindName(r.kind) + QLatin1Char(' ') + r.pathPart;
            if (!r.bodyPart.isEmpty())
                text += QLatin1Char('#') + r.bodyPart;
            if (r.kind == FaultRule::Kind::Status || r.kind == FaultRule::Kind::Delay
                || r.kind == FaultRule::Kind::Gather)
                text += QLatin1Char(' ') + QString::number(r.value);
            if (r.kind == FaultRule::Kind::Gather && r.guardMs != FaultRule::kDefaultGuardMs)
                text += QLatin1Char(' ') + QString::number(r.guardMs);
            if (r.nth > 0)
                text += QLatin1Char(' ') + QString::number(r.nth);
            text += QLatin1Char('\n');
        }
    }
    return text;
}

void FaultInjector::setControlFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controlFile = path;
}

void FaultInjector::reloadControlFile()
{
    if (m_controlFile.isEmpty())
        return;
    QFile file(m_controlFile);
    // A missing file means no rules; the test writes it when it wants faults.
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (content == m_controlContent)
        return;
    m_controlContent = content;
    QList<FaultRule> rules;
    QString error;
    if (!parseRules(QString::fromUtf8(content), &rules, &error)) {
        std::fprintf(stderr, "orca-sim: %s: %s (control file ignored)\n", qPrintable(m_controlFile), qPrintable(error));
        rules.clear();
    }
    withdrawAll(m_fileRules);
    m_fileRules = rules;
}

FaultDecision FaultInjector::decide(const QString& target, const QByteArray& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reloadControlFile();
    FaultDecision decision;
    for (QList<FaultRule>* list : {&m_rules, &m_fileRules}) {
        for (FaultRule& rule : *list) {
            if (isHandshakeKind(rule.kind) || !matches(rule, target, body))
                continue;
            if (rule.kind == FaultRule::Kind::Delay) {
                decision.delayMs += rule.value;
            } else if (rule.kind == FaultRule::Kind::Gather) {
                decision.gates.push_back(rule.gate);
            } else if (!decision.fault) {
                decision.fault = true;
                decision.kind = rule.kind;
                decision.status = rule.value;
            }
        }
    }
    return decision;
}

FaultDecision FaultInjector::decideHandshake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reloadControlFile();
    FaultDecision decision;
    for (QList<FaultRule>* list : {&m_rules, &m_fileRules}) {
        for (FaultRule& rule : *list) {
            if (!isHandshakeKind(rule.kind) || !matches(rule, QString(), QByteArray()))
                continue;
            if (!decision.fault) {
                decision.fault = true;
                decision.kind = rule.kind;
            }
        }
    }
    return decision;
}
