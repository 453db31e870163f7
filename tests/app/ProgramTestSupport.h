#pragma once
// The real program started by these tests: in the temporary home the test
// set (inherited), on the offscreen platform, with no way off this machine.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quillo::test {

inline QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    // The start-up request to the device service must stay on this machine:
    // every HTTPS request goes to a closed loopback port instead.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        env.insert(QLatin1String(name), QStringLiteral("http://127.0.0.1:9"));
    env.remove(QStringLiteral("no_proxy"));
    env.remove(QStringLiteral("NO_PROXY"));
    return env;
}

// Starts the program (output and errors merged) in that environment; false
// when it did not start.
inline bool StartProgram(QProcess& program)
{
    program.setProcessEnvironment(ProgramEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QUILLO_EXE), QStringList());
    return program.waitForStarted(10000);
}

// The line the program prints once its window waits for the user.
inline QString ReadyLine()
{
    return QStringLiteral("Hook wndproc here!");
}

// Waits until the program's output holds text, for at most a minute (a
// bound for a program that hangs, not for a slow machine); all output so far.
inline QString WaitForOutput(QProcess& program, const QString& text)
{
    QString output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains(text) && clock.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAll());
    }
    output += QString::fromUtf8(program.readAll());
    return output;
}

} // namespace quillo::test
