// SPDX-License-Identifier: MIT
#include "InstallerSignature.h"

// Until the Authenticode reader is built in, nothing passes: refusing is the safe answer.
Result<VerifiedSigner> VerifyInstallerSignature(QByteArrayView, const SignerPolicy&)
{
    return Error{0, QStringLiteral("code-signature check is not built in")};
}

SignerPolicy installationSignerPolicy(const QString&)
{
    return {};
}
