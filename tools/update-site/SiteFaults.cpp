// SPDX-License-Identifier: MIT
// Scripted faults of the simulated update site.
#include "SiteFaults.h"

#include <QRegularExpression>
#include <QStringList>

// Turns rule text into a list of faults and hands the faults out to requests. Parsing works only
// on the caller's list, so a text can be refused before set or append touches the rules in force;
// after a failure that list may still hold the rules of earlier lines. take searches the rules in
// order, under the same mutex that set and append hold, and uses up one count of the rule it
// picks.
bool SiteFaults::parse(const QString& text, QList<SiteFault>* rules, QString* error)
{
    rules->clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        SiteFault rule;
        int valueWords = 1;
        const QString& verb = words.at(0);
        if (verb == QLatin1String("status"))
            rule.kind = SiteFault::Kind::Status;
        else if (verb == QLatin1String("slow"))
            rule.kind = SiteFault::Kind::Slow;
        else if (verb == QLatin1String("cut"))
            rule.kind = SiteFault::Kind::Cut;
        else if (verb == QLatin1String("reset"))
            rule.kind = SiteFault::Kind::Reset, valueWords = 0;
        else if (verb == QLatin1String("redirect"))
            rule.kind = SiteFault::Kind::Redirect;
        else if (verb == QLatin1String("html404"))
            rule.kind = SiteFault::Kind::Html404, valueWords = 0;
        else {
            *error = QStringLiteral("line %1: unknown rule \"%2\"").arg(i + 1).arg(verb);
            return false;
        }
        // Counts the words after the verb and the path. A lone verb gives -1 and is refused here,
        // before words.at(1) is read.
        const int given = int(words.size()) - 2;
        if (given < valueWords || given > valueWords + 1) {
            *error = QStringLiteral("line %1: wrong number of words in \"%2\"").arg(i + 1).arg(line);
            return false;
        }
        rule.pathPart = words.at(1);
        bool ok = true;
        if (rule.kind == SiteFault::Kind::Redirect)
            rule.target = words.at(2);
        else if (valueWords == 1)
            rule.value = words.at(2).toInt(&ok);
        // In "slow /data 50 2" given is 2 and valueWords 1, so the last word is the count; without
        // it remaining stays -1.
        if (ok && given == valueWords + 1) {
            rule.remaining = words.last().toInt(&ok);
            ok = ok && rule.remaining > 0;
        }
        if (!ok || rule.value < 0 || (rule.kind == SiteFault::Kind::Status && (rule.value < 100 || rule.value > 599))) {
            *error = QStringLiteral("line %1: bad number in \"%2\"").arg(i + 1).arg(line);
            return false;
        }
        rules->append(rule);
    }
    return true;
}

void SiteFaults::set(QList<SiteFault> rules)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules = std::move(rules);
}

void SiteFaults::append(const QList<SiteFault>& rules)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules += rules;
}

bool SiteFaults::take(const QString& path, SiteFault* fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SiteFault& rule : m_rules) {
        // A used-up rule stays in the list at 0 and is passed over, which lets a later matching
        // rule take its turn.
        if (rule.remaining == 0 || !path.contains(rule.pathPart))
            continue;
        // Only positive counts go down, so -1 keeps matching for good.
        if (rule.remaining > 0)
            --rule.remaining;
        *fault = rule;
        return true;
    }
    return false;
}
