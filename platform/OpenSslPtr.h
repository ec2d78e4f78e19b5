// SPDX-License-Identifier: MIT
// OpenSSL objects owned by std::unique_ptr, each released by its own free function.
#pragma once

#include <memory>

struct bio_st;
struct evp_cipher_ctx_st;
struct evp_pkey_st;
struct pkcs8_priv_key_info_st;
struct PKCS12_st;
struct stack_st_X509;
struct x509_st;

// The free function of every OpenSSL object the program owns. Declared here without OpenSSL's
// headers, so that a header holding such an object needs none of them.
struct OpenSslFree {
    void operator()(bio_st* bio) const;
    void operator()(evp_cipher_ctx_st* context) const;
    void operator()(evp_pkey_st* key) const;
    void operator()(pkcs8_priv_key_info_st* keyInfo) const;
    void operator()(PKCS12_st* pkcs12) const;
    // The stack together with every certificate in it.
    void operator()(stack_st_X509* stack) const;
    void operator()(x509_st* certificate) const;
};

using BioPtr = std::unique_ptr<bio_st, OpenSslFree>;
using CipherContextPtr = std::unique_ptr<evp_cipher_ctx_st, OpenSslFree>;
using EvpPkeyPtr = std::unique_ptr<evp_pkey_st, OpenSslFree>;
using Pkcs8Ptr = std::unique_ptr<pkcs8_priv_key_info_st, OpenSslFree>;
using Pkcs12Ptr = std::unique_ptr<PKCS12_st, OpenSslFree>;
using X509StackPtr = std::unique_ptr<stack_st_X509, OpenSslFree>;
using X509Ptr = std::unique_ptr<x509_st, OpenSslFree>;

// Memory OpenSSL allocated for the caller (an encoding, a PEM block's name or data).
struct OpenSslMemoryFree {
    void operator()(void* memory) const;
};
template <typename T>
using OpenSslMemory = std::unique_ptr<T, OpenSslMemoryFree>;

// A new reference to a certificate another owner keeps.
X509Ptr sharedCertificate(x509_st* certificate);
