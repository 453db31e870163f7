/*
 * Shared helpers for the account tests: file and digest helpers, a fixture set-up that starts the
 * loopback service and points the account settings at it, a polling wait on the service's request
 * log, and a builder that turns a list of files into an update list plus the routes that serve
 * them. UpdateTest runs the account set-up first, then reads the staging folder, which must not
 * come back empty.
 */
#include "AccountTestSupport.h"

#include "platform/env/IniFile.h"
#include "settings/Settings.h"

#include <QThread>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillo::test {

ScopedHome::ScopedHome()
{
    // The inherited documents-folder variable is dropped before the folder is made, so it does not
    // decide where EnsureDocumentsFolder puts it.
    qunsetenv("XDG_DOCUMENTS_DIR");
    EnsureDocumentsFolder();
}

QByteArray Md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    // The parent folder is made first, so writing to a path under a folder that does not exist yet
    // still works. The result is true only when the open succeeded and every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void AccountTest::SetUp()
{
    ClearProxyEnvironment();
    // An ASSERT in SetUp returns from SetUp when it fails, so the settings are not overridden when
    // the service did not start.
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    settings = LoopbackSettings(service);
    OverrideAccountSettingsForTest(settings);
}

bool WaitForRequests(const LoopbackService& service, int count)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 10 ms and gives up after 60000 ms.
    while (service.Requests().size() < count) {
        if (timer.elapsed() > 60000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString ServeUpdateFiles(LoopbackService& service, const std::vector<Listed>& files, bool inLaunchAnswer)
{
    QJsonArray routes;
    QJsonArray list;
    for (const Listed& f : files) {
        const QString path = f.path.isEmpty() ? "/files/" + f.name : f.path;
        // An unserved file still appears in the list but gets no route.
        if (f.served) {
            QJsonObject route = LoopbackService::Route("GET", path, 200);
            route.insert("body_b64", QString::fromLatin1(f.content.toBase64()));
            routes.append(route);
        }
        QJsonObject entry{{"name", f.name},
                          {"md5", f.md5.isEmpty() ? QString::fromLatin1(Md5Hex(f.content)) : f.md5},
                          {"link", "https://" + service.Host() + path}};
        // With content "abcdefg", a size of -1 lists 7, kNoListedSize (-2) leaves "size" out, and
        // any other value is listed as it is.
        if (f.size != kNoListedSize)
            entry.insert("size", f.size < 0 ? int(f.content.size()) : f.size);
        list.append(entry);
    }
    if (inLaunchAnswer) {
        routes.append(LoopbackService::Route(
            "POST", "/api/a/boss/devices", 200,
            QString::fromUtf8(QJsonDocument(QJsonObject{{"update", list}}).toJson(QJsonDocument::Compact))));
    }
    service.SetRoutes(routes);
    // The return value is the bare list as a compact JSON array, without the launch answer's
    // wrapping.
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

void UpdateTest::SetUp()
{
    AccountTest::SetUp();
    staging = GetUpdaterFolder();
    ASSERT_FALSE(staging.isEmpty());
}

QString UpdateTest::Staged(const QString& name) const
{
    return QDir(staging).filePath(name);
}

bool UpdateTest::Ready() const
{
    return env::IniReadBool(GetIniPath(), "Update", "ready", false);
}

} // namespace quillo::test
