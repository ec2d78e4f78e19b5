// SPDX-License-Identifier: MIT
// Answers of ORCA's online service written the way ORCA writes them: XML declaration, xmlio2
// root, one element per line without indentation, LF, no final newline, empty values left out.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace OrcaLayout {

using Field = std::pair<QString, QString>;

// A string leaf on its own line; nothing when the value is empty (ORCA leaves it out).
inline QStringList leaf(const QString& name, const QString& value)
{
    if (value.isEmpty())
        return {};
    QString escaped = value;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    return {QStringLiteral("<%1 type=\"string\">%2</%1>").arg(name, escaped)};
}

// Leaves in the given order.
inline QStringList leaves(std::initializer_list<Field> fields)
{
    QStringList lines;
    for (const Field& f : fields)
        lines += leaf(f.first, f.second);
    return lines;
}

inline QStringList record(const QString& name, const QStringList& content)
{
    return QStringList{QStringLiteral("<%1 type=\"record\">").arg(name)} + content
        + QStringList{QStringLiteral("</%1>").arg(name)};
}

// An array of "_child" records.
inline QStringList array(const QString& name, const QList<QStringList>& children)
{
    QStringList lines{QStringLiteral("<%1 type=\"array\">").arg(name)};
    for (const QStringList& child : children)
        lines += record(name + QStringLiteral("_child"), child);
    lines << QStringLiteral("</%1>").arg(name);
    return lines;
}

// The common head of an answer.
inline QStringList head(const QString& apiResult)
{
    return leaves({{"Information_Date", "2024-06-15"},
                   {"Information_Time", "10:00:00"},
                   {"Api_Result", apiResult},
                   {"Api_Result_Message",
                    apiResult == QLatin1String("000") ? QStringLiteral("処理終了") : QStringLiteral("エラー")},
                   {"Reskey", "Patient Info"}});
}

inline QByteArray document(const QString& resName, const QStringList& content)
{
    const QStringList lines =
        QStringList{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), QStringLiteral("<xmlio2>")}
        + record(resName, content) + QStringList{QStringLiteral("</xmlio2>")};
    return lines.join(QLatin1Char('\n')).toUtf8();
}

} // namespace OrcaLayout
