#pragma once
// Hands web addresses to the desktop and tells when the desktop could not
// open one.
#include <QObject>
#include <QString>

namespace quillo {

// Opens addresses with xdg-open when it is installed, whose exit status
// says whether some handler took the address (it ends at once with an
// error status when none is there); without it, with Qt's desktop
// services, which answer at once (Open's result). A failure that shows only
// once xdg-open has ended is reported by Failed, from the event loop;
// Finished reports the end of each xdg-open run. One launcher serves the
// program: the handler of OpenUrl.
class QuUrlLauncher : public QObject {
    Q_OBJECT
public:
    // The program's launcher, a child of the application object.
    static QuUrlLauncher& Instance();
    // False when the desktop cannot open the address (known at once).
    bool Open(const QString& address);

signals:
    void Failed(const QString& address);
    void Finished(const QString& address, bool opened);

private:
    explicit QuUrlLauncher(QObject* parent);
};

} // namespace quillo
