// SPDX-License-Identifier: MIT
// The signed and damaged program files of fixtures/ and what the tests know about them.
#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

inline QString signatureFixture(const QString& name)
{
    return QStringLiteral(TOLVANE_SOURCE_DIR "/tests/signature/fixtures/") + name;
}

inline QByteArray readSignatureFixture(const QString& name)
{
    QFile file(signatureFixture(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// "NAME sha1|sha256" as fixtures/thumbprints.txt records it.
inline QString fixtureThumbprint(const QString& certificate, const QString& algorithm)
{
    for (const QByteArray& line : readSignatureFixture(QStringLiteral("thumbprints.txt")).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f[0] == certificate.toUtf8() && f[1] == algorithm.toUtf8())
            return QString::fromLatin1(f[2]);
    }
    ADD_FAILURE() << "no thumbprint for " << certificate.toStdString();
    return {};
}

// The maker's subject as `openssl x509 -nameopt RFC2253,-esc_msb` printed it.
inline QString makerSubject()
{
    return QString::fromUtf8(readSignatureFixture(QStringLiteral("maker-subject.txt")).trimmed())
        .remove(QStringLiteral("subject="));
}
