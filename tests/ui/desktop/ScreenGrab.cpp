// Test tool for the desktop tests: writes a picture of the whole X screen
// (window manager, panel, tray and windows) to the PNG file given as the
// only argument; with --tray-available it answers through its exit code
// whether a tray host runs.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillo_screen_grab <file.png> | --tray-available\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--tray-available") == 0)
        return QSystemTrayIcon::isSystemTrayAvailable() ? 0 : 1;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1])))
        return 1;
    return 0;
}
