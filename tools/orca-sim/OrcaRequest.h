// SPDX-License-Identifier: MIT
// The fields of an ORCA request body, read tolerantly from its XML.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// ORCA request bodies are "<data><{name}req type="record">...</data>" with string leaves. Only the
// leaf values matter here, and every field name occurs once per request (Department_Code sits
// inside Medical_Information for medicalgetv2), so the first value of each name is kept.
class OrcaRequest final {
public:
    static OrcaRequest parse(const QByteArray& body);

    // The value as sent (untrimmed), or the empty text when the element is missing.
    QString value(const QString& name) const { return m_values.value(name); }
    bool has(const QString& name) const { return m_values.contains(name); }
    // False when the body held no element at all (not XML, or empty).
    bool readable() const { return m_readable; }
    // The name of the request record, e.g. "acceptlstreq".
    const QString& recordName() const { return m_recordName; }

private:
    QHash<QString, QString> m_values;
    QString m_recordName;
    bool m_readable = false;
};
