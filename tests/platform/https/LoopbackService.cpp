/*
 * Runs the loopback HTTPS script as a python3 child process and talks to it only through files in
 * its own temporary folder. SetRoutes writes routes.json, Requests reads requests.jsonl, and
 * CaFile names trusted-ca.pem. Start must be called first: it launches the script with the folder
 * path, then reads the first stdout line, "PORTS" followed by the three listener ports. The
 * destructor closes the child's input, waits for it to exit, and kills it if it is still running.
 */
#include "LoopbackService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace quillo::test {

// Scans the lines in order and returns the trimmed text after the first colon of the first line
// whose name matches, ignoring case. For example, "Authorization:  tok-1 " gives "tok-1". The
// check colon > 0 skips lines that have no colon or that start with one.
QString RecordedRequest::Header(const QString& name) const
{
    for (const QString& line : headerLines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

LoopbackService::LoopbackService() = default;

LoopbackService::~LoopbackService()
{
    // m_process is null when Start was never called or failed before creating the process.
    if (m_process) {
        // Closing the child's input first gives it a chance to end on its own within 2 s. Only
        // then is it killed, with a second 2 s wait.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(2000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

bool LoopbackService::Start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // The child's stderr is forwarded to the test's own stderr, while stdout stays readable here
    // for the port line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("python3"), {QStringLiteral(QUILLO_LOOPBACK_SCRIPT), m_dir.path()});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start");
        return false;
    }
    QByteArray line;
    // Reads stdout until a newline arrives, waiting up to 30 s for each chunk; one read can return
    // only part of the line.
    while (!line.contains('\n')) {
        if (!m_process->waitForReadyRead(30000)) {
            m_error = QStringLiteral("the service did not report its ports");
            return false;
        }
        line += m_process->readAllStandardOutput();
    }
    // For example, "PORTS 40001 40002 40003" splits into four parts: the keyword, then the
    // trusted, rogue and mismatch ports.
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 4 || parts[0] != "PORTS") {
        m_error = QStringLiteral("unexpected start line: ") + QString::fromLatin1(line);
        return false;
    }
    m_port = static_cast<quint16>(parts[1].toUInt());
    m_roguePort = static_cast<quint16>(parts[2].toUInt());
    m_mismatchPort = static_cast<quint16>(parts[3].toUInt());
    // toUInt gives 0 for text that is not a number, so any zero port makes Start report failure.
    return m_port != 0 && m_roguePort != 0 && m_mismatchPort != 0;
}

QString LoopbackService::Host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString LoopbackService::RogueHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_roguePort);
}

QString LoopbackService::CaFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("trusted-ca.pem"));
}

void LoopbackService::SetRoutes(const QJsonArray& routes)
{
    QJsonObject root;
    root.insert(QStringLiteral("routes"), routes);
    // The whole file is written under a ".tmp" name and then renamed, so routes.json is never seen
    // half written. If the temporary file cannot be opened, the old routes stay as they are.
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("routes.json"));
    const QString temp = path + QStringLiteral(".tmp");
    QFile f(temp);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        f.close();
        QFile::remove(path);
        QFile::rename(temp, path);
    }
}

QJsonObject LoopbackService::Route(const QString& method, const QString& path, int status,
                                   const QString& body, const QStringList& headers)
{
    // Callers may insert further keys, such as delay_ms or body_fill, into the returned object
    // before passing it to SetRoutes.
    QJsonObject r;
    r.insert(QStringLiteral("method"), method);
    r.insert(QStringLiteral("path"), path);
    r.insert(QStringLiteral("status"), status);
    r.insert(QStringLiteral("body"), body);
    r.insert(QStringLiteral("headers"), QJsonArray::fromStringList(headers));
    return r;
}

QVector<RecordedRequest> LoopbackService::Requests() const
{
    QVector<RecordedRequest> out;
    // The log holds one JSON object per line. A missing file yields an empty list, which is how
    // "no requests yet" is reported.
    QFile f(QDir(m_dir.path()).filePath(QStringLiteral("requests.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Blank lines, including the empty piece after the final newline, are skipped.
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        RecordedRequest r;
        r.listener = o.value(QStringLiteral("listener")).toString();
        r.method = o.value(QStringLiteral("method")).toString();
        r.path = o.value(QStringLiteral("path")).toString();
        for (const QJsonValue& v : o.value(QStringLiteral("header_lines")).toArray())
            r.headerLines << v.toString();
        // The body arrives base64-encoded in the log and is decoded back to raw bytes here.
        r.body = QByteArray::fromBase64(o.value(QStringLiteral("body_b64")).toString().toLatin1());
        out << r;
    }
    return out;
}

void LoopbackService::ClearRequests()
{
    QFile::remove(QDir(m_dir.path()).filePath(QStringLiteral("requests.jsonl")));
}

// Both the lowercase and uppercase spellings are removed, since either one can be set in the
// environment.
void ClearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

} // namespace quillo::test
