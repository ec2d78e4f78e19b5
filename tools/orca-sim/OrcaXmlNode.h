// SPDX-License-Identifier: MIT
// One element of an ORCA answer (string leaf, record or array) and its serialisation in ORCA's layout.
#pragma once

#include <QByteArray>
#include <QString>

#include <list>

// ORCA writes every answer as a tree of typed elements: string leaves, records and arrays whose
// entries are records named "<array>_child". Empty leaves are not written at all, and neither is
// a record or array left without any written content, so children come out compacted.
class OrcaXmlNode final {
public:
    enum class Kind { String, Record, Array };

    static OrcaXmlNode record(const QString& name);
    static OrcaXmlNode array(const QString& name);

    const QString& name() const { return m_name; }
    Kind kind() const { return m_kind; }

    // Appends a string leaf (written only when the value is not empty).
    OrcaXmlNode& leaf(const QString& name, const QString& value);
    // Appends a record or array and returns it; references stay valid while the tree grows.
    OrcaXmlNode& addRecord(const QString& name);
    OrcaXmlNode& addArray(const QString& name);
    // For arrays: appends one "<name>_child" record and returns it.
    OrcaXmlNode& addChild();
    OrcaXmlNode& add(OrcaXmlNode node);

    // True when nothing of this node would be written.
    bool isEmpty() const;

    // The whole answer: XML declaration, then "<xmlio2>" around this node when asked, one element
    // per line, no indentation, LF line ends and no newline after the last line.
    QByteArray toDocument(bool wrapInXmlio2 = true) const;

    // Text content escaped as libxml2 does it: &amp; &lt; &gt; and a carriage return as &#13;.
    static QByteArray escapeText(const QString& value);

private:
    OrcaXmlNode(Kind kind, const QString& name, const QString& value = QString());
    void writeTo(QByteArray& out) const;

    Kind m_kind;
    QString m_name;
    QString m_value;
    std::list<OrcaXmlNode> m_children;
};
