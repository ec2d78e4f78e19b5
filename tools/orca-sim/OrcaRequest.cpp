// SPDX-License-Identifier: MIT
// The fields of an ORCA request body, read tolerantly from its XML.
#include "OrcaRequest.h"

#include <QXmlStreamReader>

OrcaRequest OrcaRequest::parse(const QByteArray& body)
{
    OrcaRequest request;
    QXmlStreamReader reader(body);
    int depth = 0;
    QString currentName;
    QString currentText;
    bool inLeaf = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            request.m_readable = true;
            ++depth;
            if (depth == 2 && request.m_recordName.isEmpty())
                request.m_recordName = reader.name().toString();
            currentName = reader.name().toString();
            currentText.clear();
            inLeaf = true;
        } else if (token == QXmlStreamReader::Characters) {
            if (inLeaf)
                currentText += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            // Only an element without child elements is a value; whitespace between the child
            // elements of a record is not one.
            if (inLeaf && !request.m_values.contains(currentName))
                request.m_values.insert(currentName, currentText);
            inLeaf = false;
            --depth;
        }
    }
    // A body cut short still yields the fields read before the break: ORCA's own reader is not
    // this lenient, but a stand-in that answers is more useful to the client's tests than 98.
    return request;
}
