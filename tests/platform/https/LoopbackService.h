#pragma once
// Starts the loopback HTTPS service (loopback_https.py) for one test: a fresh
// CA and server certificate, a trusted and an untrusted listener on
// 127.0.0.1, scripted answers and a record of every request.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

namespace quillo::test {

struct RecordedRequest {
    QString listener; // "trusted" or "rogue"
    QString method;
    QString path;
    QStringList headerLines;
    QByteArray body;

    // Value of the first header of that name (letter case ignored), trimmed;
    // null when absent.
    QString Header(const QString& name) const;
};

class LoopbackService {
public:
    LoopbackService();
    ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    // Starts the service; false (with the reason in Error()) when it failed.
    bool Start();
    QString Error() const { return m_error; }

    quint16 Port() const { return m_port; }
    quint16 RoguePort() const { return m_roguePort; }
    quint16 MismatchPort() const { return m_mismatchPort; }
    // "127.0.0.1:<port>" of the trusted listener.
    QString Host() const;
    QString RogueHost() const;
    QString CaFile() const;
    QString Dir() const { return m_dir.path(); }

    // Replaces the scripted answers (route objects, see the script).
    void SetRoutes(const QJsonArray& routes);
    static QJsonObject Route(const QString& method, const QString& path, int status,
                             const QString& body = QString(), const QStringList& headers = {});

    QVector<RecordedRequest> Requests() const;
    void ClearRequests();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_roguePort = 0;
    quint16 m_mismatchPort = 0;
    QString m_error;
};

// Removes proxy variables so that test traffic stays on 127.0.0.1.
void ClearProxyEnvironment();

} // namespace quillo::test
