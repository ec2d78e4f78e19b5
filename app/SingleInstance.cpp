// SPDX-License-Identifier: MIT
// One running instance per user: lock file plus local socket.
#include "SingleInstance.h"

#include "platform/OwnFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kDone = "ok\n";

} // namespace

SingleInstance::SingleInstance(QString name, QString folder)
    : m_name(std::move(name))
    , m_folder(folder.isEmpty() ? runtimeFolder() : std::move(folder))
{
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    // Never a folder under the shared temporary folder: another account could make it first
    // under the name we would use, and so switch the guard off.
    return privateRuntimeFolder();
}

QString SingleInstance::lockPath() const
{
    return m_folder + m_name + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + m_name + QStringLiteral(".sock");
}

SingleInstance::State SingleInstance::acquire()
{
    if (m_fd >= 0)
        return State::Owner;
    if (m_folder.isEmpty())
        return State::Unguarded;
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return State::Unguarded;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? State::AlreadyRunning : State::Unguarded;
    }
    m_fd = fd;
    return State::Owner;
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_fd >= 0) {
        ::close(m_fd); // the lock goes with the descriptor
        m_fd = -1;
    }
}

bool SingleInstance::listen(std::function<void()> onActivate)
{
    if (m_fd < 0 || !QCoreApplication::instance())
        return false;
    // A socket file left by an owner that crashed would refuse the name; we hold the lock,
    // so no living owner uses it.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_server.reset();
        return false;
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onActivate] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onActivate] {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(64);
                if (line == kActivate) {
                    if (onActivate)
                        onActivate();
                    socket->write(kDone);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::askOwnerToActivate(int timeoutMs) const
{
    if (m_folder.isEmpty())
        return false;
    // The sockets need an application object; a start that ends right here has none yet.
    std::optional<QCoreApplication> temporary;
    static int argc = 1;
    static char name[] = "Tolvane";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        temporary.emplace(argc, argv);

    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kActivate);
            if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
                return false;
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
                    return false;
            }
            return socket.readLine(64) == kDone;
        }
        // The owner may not listen yet: it takes the lock before its window exists.
        QThread::msleep(50);
    }
    return false;
}
