// SPDX-License-Identifier: MIT
// update-site: a local stand-in for the maker's update site, with faults on request.
#include "LoopbackSockets.h"
#include "SiteFaults.h"

#include <httplib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Aborts the connection with a reset, as a failing proxy would.
void resetConnection(const httplib::Request& req)
{
    // findSocket gives -1 when no descriptor matches, and abortSocket then only returns false. The
    // connection would stay open and the client would get whatever the handler sets next.
    abortSocket(findSocket(req.local_port, req.remote_port));
}

QString httpDate(const QDateTime& when)
{
    // The C locale keeps day and month names English whatever the system language is, as HTTP
    // dates require. The time is turned to UTC before the suffix goes on: 14:05:09 in a zone two
    // hours ahead of UTC is written as 12:05:09 GMT.
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT");
}

// Answers the simulated site's requests from a folder, applies the fault rules and keeps a request
// log. Handlers run on cpp-httplib's worker threads, so the log and the Last-Modified text are
// touched only under m_mutex; the rules have a lock of their own.
class Site final {
public:
    explicit Site(QString root)
        : m_root(std::move(root))
    { }

    SiteFaults faults;

    // An empty text returns to each file's own modification time.
    void setLastModified(const QString& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastModified = text;
    }

    // Adds one line of method, path and status. Status 0 marks a connection that was reset and so
    // got no answer. It takes m_mutex, so the caller must not hold it.
    void record(const httplib::Request& req, int status)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log += QStringLiteral("%1 %2 %3\n")
                     .arg(QString::fromStdString(req.method), QString::fromStdString(req.path))
                     .arg(status);
    }

    QString requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    void clearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.clear();
    }

    // The file behind a site path: /kirobe/update/NAME and /kirobe/data/NAME, NAME one plain
    // file name; nothing else of the folder is reachable.
    QString fileFor(const QString& path) const
    {
        for (const QString& folder : {QStringLiteral("update"), QStringLiteral("data")}) {
            const QString prefix = QStringLiteral("/kirobe/") + folder + QLatin1Char('/');
            if (!path.startsWith(prefix))
                continue;
            const QString name = path.mid(prefix.size());
            // With a slash or a dot name refused, the joined path cannot leave the folder:
            // "/kirobe/data/../x" leaves the name "../x", which contains a slash and yields an
            // empty string.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
                || name == QLatin1String(".."))
                return QString();
            const QString file = m_root + QLatin1Char('/') + folder + QLatin1Char('/') + name;
            return QFileInfo(file).isFile() ? file : QString();
        }
        return QString();
    }

    // Asks the rules first, then the disk. Reset, Status, Redirect and Html404 answer at once and
    // need no file; Slow and Cut only change how an existing file is sent.
    void serve(const httplib::Request& req, httplib::Response& res)
    {
        const QString path = QString::fromStdString(req.path);
        SiteFault fault;
        // Taking a rule uses up one of its counted requests, so this is called exactly once per
        // request. With "status /kirobe/data/ 503 1" the first matching request gets 503 and the
        // second goes on to the file.
        const bool faulty = faults.take(path, &fault);
        if (faulty && fault.kind == SiteFault::Kind::Reset) {
            // Logged before the abort, so a client that notices the reset already finds the
            // request in the log.
            record(req, 0);
            resetConnection(req);
            // The handler must still return a response; after the reset, writing it fails and the
            // client never sees this status.
            res.status = 500;
            return;
        }
        if (faulty && fault.kind == SiteFault::Kind::Status) {
            record(req, fault.value);
            res.status = fault.value;
            return;
        }
        if (faulty && fault.kind == SiteFault::Kind::Redirect) {
            record(req, 302);
            res.status = 302;
            res.set_header("Location", fault.target.toStdString());
            return;
        }
        if (faulty && fault.kind == SiteFault::Kind::Html404) {
            record(req, 404);
            res.status = 404;
            res.set_content(
                "<!DOCTYPE html>\r\n<html><head><title>404 Not Found</title></head>\r\n"
                "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>\r\n",
                "text/html");
            return;
        }

        const QString file = fileFor(path);
        // A slow or cut rule on a name that has no file also ends here, as a plain 404.
        if (file.isEmpty()) {
            record(req, 404);
            res.status = 404;
            return;
        }
        record(req, 200);
        const QFileInfo info(file);
        QString lastModified;
        {
            // The lock covers just this copy. The mutex is not recursive, so calling record()
            // inside this block would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            lastModified = m_lastModified;
        }
        if (lastModified.isEmpty())
            lastModified = httpDate(info.lastModified());
        res.status = 200;
        res.set_header("Last-Modified", lastModified.toStdString());
        const size_t size = static_cast<size_t>(info.size());
        // For a 1000-byte file and "cut PATH 300" the limit is 300. A cut longer than the file
        // sends the whole file.
        const size_t limit =
            faulty && fault.kind == SiteFault::Kind::Cut ? std::min<size_t>(size, size_t(fault.value)) : size;
        const int pause = faulty && fault.kind == SiteFault::Kind::Slow ? fault.value : 0;
        // The provider runs after serve() has returned, so it shares ownership of the open file;
        // the file closes when the last copy of the provider goes.
        auto stream = std::make_shared<QFile>(file);
        if (!stream->open(QIODevice::ReadOnly)) {
            res.status = 500;
            return;
        }
        // The full size is announced even for a cut body, which is how the client can tell that
        // bytes are missing.
        res.set_content_provider(
            size, "application/octet-stream",
            [stream, limit, pause](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset >= limit)
                    return false; // a body cut short: close without the rest
                // cpp-httplib calls again with the advanced offset until everything announced is
                // sent. A slow 40000-byte file goes out as 16384, 16384 and 7232 bytes, with a
                // pause before each piece, the first included.
                const size_t piece = std::min({length, limit - offset, size_t(pause > 0 ? 16384 : 262144)});
                if (pause > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                if (!stream->seek(qint64(offset)))
                    return false;
                const QByteArray bytes = stream->read(qint64(piece));
                // A read error or a file that has shrunk ends the transfer here; carrying on
                // without data would never reach the announced length.
                if (bytes.isEmpty())
                    return false;
                return sink.write(bytes.constData(), size_t(bytes.size()));
            });
    }

private:
    QString m_root;
    std::mutex m_mutex;
    QString m_lastModified;
    QString m_log;
};

} // namespace

int main(int argc, char* argv[])
{
    // Writing to a connection the peer has closed would otherwise kill the process; now the write
    // just fails.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("update-site"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the maker's update site."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Loopback address to listen on."),
                                  QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0 = any free port)."),
                                  QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption root(QStringLiteral("root"),
                                  QStringLiteral("Folder with update/ (UList, program files) and data/ (Setup.exe)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption lastModified(QStringLiteral("last-modified"),
                                          QStringLiteral("Last-Modified of every file (default: the file's time)."),
                                          QStringLiteral("HTTP-DATE"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("A fault rule (repeatable)."),
                                   QStringLiteral("RULE"));
    const QCommandLineOption tlsCert(
        QStringLiteral("tls-cert"), QStringLiteral("Serve https with this certificate (PEM)."), QStringLiteral("FILE"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("The certificate's key (PEM)."),
                                    QStringLiteral("FILE"));
    parser.addOptions({host, port, root, lastModified, fault, tlsCert, tlsKey});
    parser.process(app);

    const QString address = parser.value(host);
    // The site serves whatever lies in its folder without protection: it never listens beyond
    // this machine.
    if (!isLoopbackAddress(address)) {
        std::fprintf(stderr, "update-site: only a loopback address (127.x.x.x) may be given\n");
        return 2;
    }
    if (!parser.isSet(root) || !QFileInfo(parser.value(root)).isDir()) {
        std::fprintf(stderr, "update-site: --root must name a folder\n");
        return 2;
    }
    // Declared before the servers, whose handlers hold a reference to it, so it is destroyed after
    // them.
    Site site(QDir(parser.value(root)).absolutePath());
    site.setLastModified(parser.value(lastModified));
    for (const QString& text : parser.values(fault)) {
        QList<SiteFault> rules;
        QString error;
        if (!SiteFaults::parse(text, &rules, &error)) {
            std::fprintf(stderr, "update-site: %s\n", qPrintable(error));
            return 2;
        }
        // Rules keep the command line's order, which matters because the first match wins.
        site.faults.append(rules);
    }

    if (parser.isSet(tlsCert) != parser.isSet(tlsKey)) {
        std::fprintf(stderr, "update-site: --tls-cert and --tls-key go together\n");
        return 2;
    }
    std::unique_ptr<httplib::Server> https;
    if (parser.isSet(tlsCert)) {
        https = std::make_unique<httplib::SSLServer>(QFile::encodeName(parser.value(tlsCert)).constData(),
                                                     QFile::encodeName(parser.value(tlsKey)).constData());
        if (!https->is_valid()) {
            std::fprintf(stderr, "update-site: cannot use the certificate and key\n");
            return 2;
        }
    }
    httplib::Server plain;
    // Everything below configures whichever server was chosen, so http and https share the same
    // handlers.
    httplib::Server& server = https ? *https : plain;
    // A loaded test machine may take seconds to send a request or read an answer, a TLS
    // handshake under the sanitizers longer still: the site waits as long as a test would,
    // instead of cpp-httplib's five seconds.
    server.set_read_timeout(60, 0);
    server.set_write_timeout(60, 0);
    // Control endpoints for the tests: the faults, the Last-Modified text and the request log.
    server.Post("/__site/faults", [&site](const httplib::Request& req, httplib::Response& res) {
        QList<SiteFault> rules;
        QString error;
        if (!SiteFaults::parse(QString::fromStdString(req.body), &rules, &error)) {
            res.status = 400;
            res.set_content(error.toStdString(), "text/plain");
            return;
        }
        // Replaces all earlier rules, those from the command line included.
        site.faults.set(rules);
    });
    server.Post("/__site/last-modified", [&site](const httplib::Request& req, httplib::Response&) {
        site.setLastModified(QString::fromStdString(req.body));
    });
    server.Get("/__site/requests", [&site](const httplib::Request&, httplib::Response& res) {
        res.set_content(site.requests().toStdString(), "text/plain; charset=utf-8");
    });
    server.Post("/__site/clear-requests",
                [&site](const httplib::Request&, httplib::Response&) { site.clearRequests(); });
    // Only these paths reach the rules and the log, so the control requests never show up in
    // either.
    server.Get("/kirobe/.*", [&site](const httplib::Request& req, httplib::Response& res) { site.serve(req, res); });

    // Text that is not a number reads as 0 and so also picks a free port.
    int boundPort = parser.value(port).toInt();
    if (boundPort == 0)
        boundPort = server.bind_to_any_port(address.toStdString());
    else if (!server.bind_to_port(address.toStdString(), boundPort))
        boundPort = -1;
    if (boundPort <= 0) {
        std::fprintf(stderr, "update-site: cannot listen on %s\n", qPrintable(address));
        return 1;
    }
    std::printf("update-site listening on %s:%d\n", qPrintable(address), boundPort);
    // Piped output is buffered and the next call blocks, so without the flush a test waiting to
    // read the port would not get it.
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
