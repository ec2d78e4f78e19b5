// SPDX-License-Identifier: MIT
// One running instance per user: our form of a named mutex in the logon's local namespace.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QLocalServer;

// The first process to take the lock owns the name until it ends; a later start finds the
// lock held and asks the owner, through a local socket beside the lock, to show, restore and
// raise its window. Both files live in the user's runtime folder ($XDG_RUNTIME_DIR, or a
// private 0700 folder in the user's configuration folder when that is unset).
class SingleInstance final {
public:
    enum class State {
        Owner,          // we hold the name
        AlreadyRunning, // another process of this user holds it
        Unguarded,      // no lock could be made: run without the guard
    };

    // `folder` empty: runtimeFolder().
    explicit SingleInstance(QString name, QString folder = QString());
    ~SingleInstance();
    Q_DISABLE_COPY_MOVE(SingleInstance)

    State acquire();
    // Gives the name up (the socket closes with it), so a program we start can take it.
    void release();

    // For the owner: answers activation requests by calling `onActivate` on the thread that
    // runs the event loop. Needs a Qt application object. False when it cannot listen.
    bool listen(std::function<void()> onActivate);

    // For a later start: delivers the activation request, waiting up to `timeoutMs` for the
    // owner to listen and answer (it may still be starting). True when the owner confirmed.
    bool askOwnerToActivate(int timeoutMs = 3000) const;

    QString lockPath() const;
    QString socketPath() const;

    // $XDG_RUNTIME_DIR when set and private, else privateRuntimeFolder() (platform/OwnFiles.h);
    // empty when neither is usable.
    static QString runtimeFolder();

private:
    QString m_name;
    QString m_folder;
    int m_fd = -1;
    std::unique_ptr<QLocalServer> m_server;
};
