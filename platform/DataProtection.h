// SPDX-License-Identifier: MIT
// Protection of secrets at rest (the API key, the keys of the personal certificate store).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Our form of the operating system's data protection: AES-256-GCM under a key that belongs
// to the current user on this machine. The key material is a random file in the user's
// private configuration folder (0700/0600) and is bound to the machine id, so data
// protected here cannot be decrypted by another user or on another machine.
namespace DataProtection {

// The prefix that tells a protected text from a plain one in user.ini.
inline constexpr char kTextPrefix[] = "TVDP1:";

// Encrypts the bytes; nullopt when the user's key cannot be created or read.
std::optional<QByteArray> protect(const QByteArray& plain);
// Decrypts what protect() gave; nullopt when it was not made here (other user or machine)
// or has been altered.
std::optional<QByteArray> unprotect(const QByteArray& blob);

// The text forms: prefix + base64 of the protected bytes.
std::optional<QString> protectText(const QString& plain);
bool isProtectedText(const QString& stored);
std::optional<QString> unprotectText(const QString& stored);

// The user's private configuration folder that holds the key (and the certificate store):
// $XDG_CONFIG_HOME/tolvane, or ~/.config/tolvane.
QString privateConfigFolder();

} // namespace DataProtection
