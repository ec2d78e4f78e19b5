// SPDX-License-Identifier: MIT
// libcurl through dlopen, resolved once.
#include "CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace {

Error loadError(const QString& reason)
{
    // Not a connection failure: a new attempt cannot mend it, and 12004 is not retried.
    return Error{ErrorKind::Transport, 12004,
                 QStringLiteral("HTTP クライアントを初期化できませんでした: (12004) %1").arg(reason)};
}

// Reading the message also clears it, so call this once per failure and before any other dl call;
// with nothing pending, dlerror gives null and the text is empty.
QString lastDlError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

Result<CurlFunctions> loadCurlFunctions(const char* fileName)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // libcurl's symbols out of the lookup of libraries loaded afterwards.
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        return loadError(QStringLiteral("通信ライブラリ %1 を読み込めませんでした（%2）")
                             .arg(QString::fromLatin1(fileName), lastDlError()));
    }
    CurlFunctions functions;
    bool complete = true;
    QString missing;
    // The cast takes its type from the field passed in, so one lambda fits every signature. After
    // a miss the remaining names are still looked up, but only the first missing one is reported.
    const auto resolve = [&](auto& function, const char* name) {
        dlerror();
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        if (!function && complete) {
            complete = false;
            missing = QString::fromLatin1(name);
        }
    };
    resolve(functions.globalInit, "curl_global_init");
    resolve(functions.easyInit, "curl_easy_init");
    resolve(functions.easyCleanup, "curl_easy_cleanup");
    resolve(functions.easyReset, "curl_easy_reset");
    resolve(functions.easySetopt, "curl_easy_setopt");
    resolve(functions.easyPerform, "curl_easy_perform");
    resolve(functions.easyGetinfo, "curl_easy_getinfo");
    resolve(functions.easyStrerror, "curl_easy_strerror");
    resolve(functions.slistAppend, "curl_slist_append");
    resolve(functions.slistFreeAll, "curl_slist_free_all");
    if (!complete) {
        // Pointers already resolved dangle after this, so the partly filled table is dropped and
        // only the error leaves.
        dlclose(library);
        return loadError(
            QStringLiteral("通信ライブラリ %1 に %2 がありません").arg(QString::fromLatin1(fileName), missing));
    }
    // Loaded for good: libcurl keeps global state and its handles may live until exit.
    return functions;
}

Result<const CurlFunctions*> curlFunctions()
{
    // Concurrent first callers wait in call_once until loading and initialisation end. Nothing
    // writes the result afterwards, so it is read without a lock.
    static std::once_flag once;
    static Result<CurlFunctions> loaded = Error{};
    std::call_once(once, [] {
        loaded = loadCurlFunctions(kCurlLibraryName);
        if (loaded) {
            const CURLcode initialised = loaded->globalInit(CURL_GLOBAL_DEFAULT);
            if (initialised != CURLE_OK) {
                // The message is built before the assignment replaces the table that easyStrerror
                // is called through.
                loaded = loadError(QStringLiteral("通信ライブラリを初期化できませんでした（%1）")
                                       .arg(QString::fromUtf8(loaded->easyStrerror(initialised))));
            }
        }
    });
    if (!loaded)
        return loaded.error();
    // Points into the static result, so callers share one table and must not free it.
    return &*loaded;
}
