// SPDX-License-Identifier: MIT
// The command line's certificate commands: import-cert and certs.
#pragma once

#include <QString>
#include <QTextStream>

#include <functional>
#include <optional>

// import-cert FILE [--password-stdin]: the import of the settings window's button for
// scripts that install the clinic's certificate on many PCs. The password comes from
// standard input (everything up to its end, without the final line break) or from a
// hidden prompt on the terminal. Messages go to `err`, a CR LF printed as a newline.
// Exit status 0 when at least one certificate was imported, 1 otherwise.
int runImportCert(const QString& file, bool passwordStdin, QTextStream& out, QTextStream& err);

// The same with the password from a source of the caller's (nullopt: no password given,
// which is the empty password).
int runImportCert(const QString& file, const std::function<std::optional<QString>()>& password, QTextStream& err);

// certs: one line per certificate of the personal store: thumbprint, subject, issuer,
// expiry (yyyy/MM/dd) and "key" when it has a private key, separated by TAB. Exit status 0.
int runCerts(QTextStream& out, QTextStream& err);
