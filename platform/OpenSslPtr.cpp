// SPDX-License-Identifier: MIT
// The free functions behind the OpenSSL owners.
#include "OpenSslPtr.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

void OpenSslFree::operator()(BIO* bio) const
{
    BIO_free(bio);
}

void OpenSslFree::operator()(EVP_CIPHER_CTX* context) const
{
    EVP_CIPHER_CTX_free(context);
}

void OpenSslFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

void OpenSslFree::operator()(PKCS8_PRIV_KEY_INFO* keyInfo) const
{
    PKCS8_PRIV_KEY_INFO_free(keyInfo);
}

void OpenSslFree::operator()(PKCS12* pkcs12) const
{
    PKCS12_free(pkcs12);
}

void OpenSslFree::operator()(STACK_OF(X509) * stack) const
{
    sk_X509_pop_free(stack, X509_free);
}

void OpenSslFree::operator()(X509* certificate) const
{
    X509_free(certificate);
}

void OpenSslMemoryFree::operator()(void* memory) const
{
    OPENSSL_free(memory);
}

X509Ptr sharedCertificate(X509* certificate)
{
    if (certificate && X509_up_ref(certificate) == 1)
        return X509Ptr(certificate);
    return nullptr;
}
