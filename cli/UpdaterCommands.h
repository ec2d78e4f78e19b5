// SPDX-License-Identifier: MIT
// The command-line forms of the updater's file checks, for support staff finding out why
// Quorvel refused or did not offer a file.
#pragma once

#include <QString>

class QTextStream;

// file-version FILE: the FileVersion text of the file's version resource between brackets,
// e.g. "[1.0.0.9]"; exit status 1 when the file has none.
int runFileVersion(const QString& file, QTextStream& out, QTextStream& err);

// verify-signature FILE: checks the file's code signature with this installation's signer
// policy; on success prints the signer's subject (RFC 2253 order), a TAB and its SHA-1
// thumbprint, otherwise the reason on `err` and exit status 1.
int runVerifySignature(const QString& file, QTextStream& out, QTextStream& err);
