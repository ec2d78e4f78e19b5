// SPDX-License-Identifier: MIT
// The API key of [PARAMA] APIKEY, stored protected.
#pragma once

#include "base/Result.h"

#include <QString>

// Reads [PARAMA] APIKEY. A protected value is decrypted; a plain value (written by hand or
// by an older version) is used as it stands. A protected value that cannot be decrypted
// here (another user or machine) gives the empty key and one log line: the stored text is
// never sent as a password.
QString ReadApiKey();

// The key of a stored [PARAMA] APIKEY value, by the same rules; `undecryptable` is set when a
// protected value could not be decrypted here (the key is then empty; the caller logs it).
QString apiKeyFromStored(const QString& stored, bool* undecryptable);

// The log line of a key that cannot be decrypted here.
QString undecryptableApiKeyLogLine();

// Writes the key in protected form; on failure the error says why. When the user's
// protection key cannot be made, nothing is written: a key is never stored in the clear by us.
Result<void> WriteApiKey(const QString& plainKey);
