// SPDX-License-Identifier: MIT
// libcurl, loaded when the first request needs it instead of with every start of the program:
// a command that never goes on the network (reading a PDF, a certificate list) does not pay
// for mapping and relocating libcurl and the thirty libraries behind it.
#pragma once

#include "base/Result.h"

#include <curl/curl.h>

// The functions of libcurl the HTTP client calls, resolved once.
struct CurlFunctions {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_reset) easyReset = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
};

// The library's file name as the loader looks it up (its soname, the OpenSSL build).
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// Loads libcurl (on the first call only, from any thread), resolves its functions and runs its
// global initialisation. The error, kept for every later call, names the library or the
// function that was missing.
Result<const CurlFunctions*> curlFunctions();

// One loading attempt from `fileName`, without the global initialisation; the library stays
// loaded when it succeeds.
Result<CurlFunctions> loadCurlFunctions(const char* fileName);
