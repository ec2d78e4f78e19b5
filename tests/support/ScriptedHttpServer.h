// SPDX-License-Identifier: MIT
// A raw loopback HTTP server whose every answer a test scripts, faults included.
#pragma once

#include "HeldPort.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Listens on 127.0.0.N (port 0 = ephemeral) and answers each request with the next scripted
// action; when the script runs out, every request gets the fallback. Counts connections so a
// test can prove keep-alive.
class ScriptedHttpServer final {
public:
    enum class Kind {
        Respond,       // status, headers and body, connection kept open
        CloseSilently, // close without answering (the client sees an empty reply)
        Truncate,      // announce a longer body than is sent, then close
        Reset,         // reset the connection (RST)
        Stall,         // read the request, answer nothing for `delayMs`, then close
        Hold,          // read the request and answer nothing while the server lives
    };
    struct Action {
        Kind kind = Kind::Respond;
        int status = 200;
        QByteArray body;
        QList<QByteArray> headers; // "Name: value"
        int delayMs = 0;
        // When set, runs on the connection's thread before the answer, outside the server's
        // lock: the answer waits there for what the test needs (a RequestGate, a latch).
        std::function<void()> hold;
    };
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        int connection = 0; // 1-based number of the connection it came on
    };

    static Action respond(int status, const QByteArray& body, QList<QByteArray> headers = {});
    static Action fault(Kind kind, int delayMs = 0);

    explicit ScriptedHttpServer(const QByteArray& host = "127.0.0.1", quint16 port = 0);
    // Listens on the socket `held` has bound; listening() is false when it holds none.
    explicit ScriptedHttpServer(HeldPort held);
    ~ScriptedHttpServer();

    // An on-premises ORCA: port 8000 (which the client always asks there) on a loopback host
    // 127.0.0.N that no other test or server holds. The address is in host() and baseUrl();
    // listening() is false, with the reason in errorText(), when every host is taken.
    static std::unique_ptr<ScriptedHttpServer> onPremises();

    QByteArray host() const { return m_host; }
    QString errorText() const { return m_error; }

    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://host:port/"

    void script(std::deque<Action> actions);
    void setFallback(Action action);
    // Chooses the action from the request when set (takes precedence over the script).
    void setHandler(std::function<Action(const Request&)> handler);

    QList<Request> requests() const;
    int connectionCount() const { return m_connections.load(); }
    bool listening() const { return m_listenFd >= 0; }

private:
    void start();
    void acceptLoop();
    void serve(int fd, int connectionNumber);
    Action nextAction(const Request& request);

    int m_listenFd = -1;
    quint16 m_port = 0;
    QByteArray m_host;
    QString m_error;
    std::atomic<bool> m_stop{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopped; // wakes the Hold actions
    std::atomic<int> m_connections{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::deque<Action> m_script;
    Action m_fallback;
    std::function<Action(const Request&)> m_handler;
    QList<Request> m_requests;
    std::vector<std::thread> m_workers;
};
