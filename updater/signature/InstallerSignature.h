// SPDX-License-Identifier: MIT
// Whether a downloaded installer or program file was signed by the maker (Authenticode).
#pragma once

#include "base/Result.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Who may have signed what Quorvel installs.
struct SignerPolicy {
    // Thumbprints of the maker's signing certificates, upper-case hexadecimal SHA-1 (40 digits)
    // or SHA-256 (64 digits); several during a key roll-over. Empty: every file is refused.
    QStringList thumbprints;
    // A PEM file of a private root trusted beside the system store; empty for none.
    QString extraCaFile;
};

// The signer of a file that passed.
struct VerifiedSigner {
    QString subject;        // RFC 2253 order, characters as they are
    QString sha1Thumbprint; // upper-case hexadecimal
};

// The policy of this installation: the thumbprints compiled into a release build; a build
// configured to take them from the settings (tests, demo) reads [UPDATE] SIGNER and SIGNCA of
// user.ini in `installFolder`; a build with neither has no signers.
SignerPolicy installationSignerPolicy(const QString& installFolder);

// The policy for the compiled-in thumbprints (a comma list): when it names any, it is the
// policy and user.ini is not read; otherwise, when `fromSettings`, [UPDATE] SIGNER (a comma
// list) and [UPDATE] SIGNCA (a PEM file, relative to `installFolder` unless absolute);
// otherwise no signer, with the reason.
SignerPolicy signerPolicyFrom(const QString& compiledThumbprints, bool fromSettings, const QString& installFolder);

// Checks the whole file as it was read once: the caller starts or copies exactly these bytes,
// never the file again by its path. The error's message says why a file was refused.
Result<VerifiedSigner> VerifyInstallerSignature(QByteArrayView file, const SignerPolicy& policy);
