// Stands in for the installed program in the hand-over tests. It writes
// what it does to the file named by QUILLO_FAKE_LOG, one line per step:
//   start <own path> <own md5> [<arguments>]
//   ended <own path>      RunPendingUpdate told it to end
//   normal <own path>     the start went on normally
//   log <line>            a debug log line
// With the arguments "stage <list file>" it runs the update task instead,
// trusting the CA file named by QUILLO_FAKE_CA.
#include "account/LoginSettings.h"
#include "account/UpdateHandover.h"
#include "account/UpdateTask.h"
#include "platform/core/DebugLog.h"
#include "settings/Settings.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace {

void Append(const QString& line)
{
    QFile f(qEnvironmentVariable("QUILLO_FAKE_LOG"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    quillo::DebugLogCapture capture([](const QString& line) { Append(QStringLiteral("log ") + line); });
    const QString self = quillo::RunningProgramPath();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (args.size() == 2 && args[0] == QLatin1String("stage")) {
        quillo::ACCOUNT_SETTINGS s = quillo::GetAccountSettings();
        s.caBundle = qEnvironmentVariable("QUILLO_FAKE_CA");
        s.connectTimeoutMs = 3000;
        s.updateTimeoutMs = 10000;
        quillo::OverrideAccountSettingsForTest(s);
        QFile list(args[1]);
        if (!list.open(QIODevice::ReadOnly))
            return 2;
        const bool ready = quillo::DownloadUpdates(QString::fromUtf8(list.readAll()));
        Append(QStringLiteral("staged %1").arg(ready ? 1 : 0));
        return ready ? 0 : 1;
    }

    Append(QStringLiteral("start %1 %2 [%3]").arg(self, quillo::GetFileMd5(self), args.join(' ')));
    const bool ended = quillo::RunPendingUpdate(argc, argv);
    Append((ended ? QStringLiteral("ended ") : QStringLiteral("normal ")) + self);
    return 0;
}
