#include "UrlLauncher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace quillo {

QuUrlLauncher::QuUrlLauncher(QObject* parent) : QObject(parent) {}

QuUrlLauncher& QuUrlLauncher::Instance()
{
    static QPointer<QuUrlLauncher> instance;
    if (!instance)
        instance = new QuUrlLauncher(QCoreApplication::instance()); // owned by the application
    return *instance;
}

bool QuUrlLauncher::Open(const QString& address)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (tool.isEmpty())
        return QDesktopServices::openUrl(QUrl(address));
    // The address is one argument, never read by a shell: it begins with
    // http:// or https:/, never with an option's dash.
    auto* process = new QProcess(this); // deleted when it has ended
    process->setProgram(tool);
    process->setArguments({address});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process, address](int code, QProcess::ExitStatus status) {
        const bool opened = status == QProcess::NormalExit && code == 0;
        process->deleteLater();
        if (!opened)
            emit Failed(address);
        emit Finished(address, opened);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, address](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        emit Failed(address);
        emit Finished(address, false);
    });
    process->start();
    return true;
}

} // namespace quillo
