// SPDX-License-Identifier: MIT
// The throwaway PKI of the certificate tests, made by the script beside it when first needed.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (const QString& text : list) {
        *os << "\n  ";
        PrintTo(text, os);
    }
    *os << " }";
}

namespace TestCertificates {

// The folder the script filled (in the build tree, made once per version of the script);
// empty, with a test failure recorded, when it could not run.
QString folder();
QString path(const QString& name);
QByteArray bytes(const QString& name);
// The password of every .p12 file but nopass.p12.
QString password();

// SHA-1 of a PEM certificate's DER encoding, upper-case hexadecimal: computed here
// independently of the store, to compare with what the store reports.
QString thumbprint(const QString& pemName);

// Every file below a folder (hidden ones too), contents by path: a store before and after.
QMap<QString, QByteArray> filesUnder(const QString& folder);

} // namespace TestCertificates
