// The program's entry: the program folder, the hand-over of a staged update,
// then the window and the event loop.
#include "account/UpdateHandover.h"
#include "app/AppVersion.h"
#include "settings/Settings.h"
#include "ui/desktop/DesktopPlatform.h"
#include "ui/desktop/UrlLauncher.h"
#include "ui/window/MainForm.h"

#include "platform/core/DebugLog.h"
#include "platform/core/ProcessGuard.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace {

void ShowException(const QString& message)
{
    quillo::DebugLog(message);
    QMessageBox::critical(nullptr, QStringLiteral(QUILLO_APP_NAME), message);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything holds a secret: a crash writes no core file, and no
    // other process of the user reads this one's memory.
    const bool undumpable = quillo::MakeProcessUndumpable();
    try {
        quillo::EnsureDocumentsFolder();
    } catch (const std::exception& e) {
        quillo::DebugLog(QString::fromUtf8(e.what()));
    }
    if (!undumpable)
        quillo::DebugLog(QStringLiteral("Cannot keep core files and other processes out of this one's memory"));
    // A staged update is handed over before any window exists.
    if (quillo::RunPendingUpdate(argc, argv))
        return 0;

    quillo::PreferX11Platform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(QUILLO_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(QUILLO_APP_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    quillo::KeepWindowSizeHintsSane(app);
    try {
        quillo::SetUrlOpener([](const QString& address) {
            return quillo::QuUrlLauncher::Instance().Open(address);
        });
        quillo::TMainForm form;
        // A notebook named on the command line (the file type's command).
        const QStringList args = QCoreApplication::arguments();
        if (args.size() > 1 && args.at(1) != QLatin1String("update"))
            form.SetStartupFile(args.at(1));
        form.FormCreate();
        form.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return 0;
}
