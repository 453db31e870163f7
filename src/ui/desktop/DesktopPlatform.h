#pragma once
// What the window needs of the desktop it runs on: the display platform,
// the tray host, and the taskbar hint of the X11 window managers.
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QCoreApplication;
class QWidget;

namespace quillo {

// Before the application object exists: with both a Wayland and an X11
// display (XWayland), runs on X11, where windows may place themselves, so
// that docking and stay-on-top work. An explicit QT_QPA_PLATFORM is kept.
void PreferX11Platform();
// Wayland without X11: windows cannot read the pointer or place themselves,
// so docking, roll and slide are off.
bool IsWaylandOnly();

// Under a high-DPI scale Qt gives every window a size increment of one
// pixel scaled and a base size of "unset" (-1) scaled: -2 x -2 at scale 2.
// Window managers that honour the increment count whole steps from that
// base and grow the window to the limit of X (65534 x 65534), which the
// program then tries to paint. From now on every window of the application
// is created with a base size of 0 x 0, so the hints read as no constraint
// beyond the minimum size.
void KeepWindowSizeHintsSane(QCoreApplication& application);

// The geometry of every screen of the desktop, in global coordinates.
QList<QRect> DesktopScreens();

// Whether a tray host runs now; tests may set the answer.
bool IsTrayAvailable();
void SetTrayAvailabilityProbe(std::function<bool()> probe);

// The tray tooltip: text cut to 127 UTF-16 units, never inside a pair.
QString TrayTipText(const QString& text);

// Asks taskbars and pagers to skip window (X11 _NET_WM_STATE_SKIP_TASKBAR
// and _NET_WM_STATE_SKIP_PAGER), or to show it again; false where there is
// no X11 connection.
bool SetSkipTaskbar(QWidget* window, bool skip);

} // namespace quillo
