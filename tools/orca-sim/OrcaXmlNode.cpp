// SPDX-License-Identifier: MIT
// One element of an ORCA answer (string leaf, record or array) and its serialisation in ORCA's layout.
#include "OrcaXmlNode.h"

OrcaXmlNode::OrcaXmlNode(Kind kind, const QString& name, const QString& value)
    : m_kind(kind)
    , m_name(name)
    , m_value(value)
{ }

OrcaXmlNode OrcaXmlNode::record(const QString& name)
{
    return OrcaXmlNode(Kind::Record, name);
}

OrcaXmlNode OrcaXmlNode::array(const QString& name)
{
    return OrcaXmlNode(Kind::Array, name);
}

OrcaXmlNode& OrcaXmlNode::leaf(const QString& name, const QString& value)
{
    m_children.push_back(OrcaXmlNode(Kind::String, name, value));
    return *this;
}

OrcaXmlNode& OrcaXmlNode::addRecord(const QString& name)
{
    m_children.push_back(OrcaXmlNode(Kind::Record, name));
    return m_children.back();
}

OrcaXmlNode& OrcaXmlNode::addArray(const QString& name)
{
    m_children.push_back(OrcaXmlNode(Kind::Array, name));
    return m_children.back();
}

OrcaXmlNode& OrcaXmlNode::addChild()
{
    m_children.push_back(OrcaXmlNode(Kind::Record, m_name + QStringLiteral("_child")));
    return m_children.back();
}

OrcaXmlNode& OrcaXmlNode::add(OrcaXmlNode node)
{
    m_children.push_back(std::move(node));
    return m_children.back();
}

bool OrcaXmlNode::isEmpty() const
{
    if (m_kind == Kind::String)
        return m_value.isEmpty();
    for (const OrcaXmlNode& child : m_children) {
        if (!child.isEmpty())
            return false;
    }
    return true;
}

QByteArray OrcaXmlNode::escapeText(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

void OrcaXmlNode::writeTo(QByteArray& out) const
{
    if (isEmpty())
        return;
    const QByteArray name = m_name.toUtf8();
    if (m_kind == Kind::String) {
        out += '<' + name + " type=\"string\">" + escapeText(m_value) + "</" + name + ">\n";
        return;
    }
    out += '<' + name + (m_kind == Kind::Record ? " type=\"record\">\n" : " type=\"array\">\n");
    for (const OrcaXmlNode& child : m_children)
        child.writeTo(out);
    out += "</" + name + ">\n";
}

QByteArray OrcaXmlNode::toDocument(bool wrapInXmlio2) const
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (wrapInXmlio2)
        out += "<xmlio2>\n";
    writeTo(out);
    if (wrapInXmlio2)
        out += "</xmlio2>\n";
    out.chop(1); // ORCA ends with the closing tag itself, no newline after it
    return out;
}
