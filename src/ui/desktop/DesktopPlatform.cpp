/*
 * Prepares the process for the desktop it runs on: it chooses X11 under XWayland before the
 * application object exists, gives every new top-level window a 0 x 0 base size through an
 * application-wide event filter, and reports screen geometry and tray availability. The tray
 * answer comes from a probe held in one function-local static, which tests may set. SetSkipTaskbar
 * talks to the X server directly over the application's XCB connection. It works only on the xcb
 * platform and returns false everywhere else.
 */
#include "DesktopPlatform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#if defined(QUILLO_HAVE_XCB)
#include <xcb/xcb.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace quillo {

namespace {

// Built on first use. An empty function means no probe is set, and IsTrayAvailable then asks Qt
// instead.
std::function<bool()>& TrayProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// Gives each window a base size as it is created, before it is mapped.
class SizeHintsFilter : public QObject {
public:
    using QObject::QObject;
    // Acts on WinIdChange, when a widget gets its native handle. Only a top-level widget has a
    // window handle here. A base size that is already valid is kept. The filter always returns
    // false, so the event still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::WinIdChange || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QWindow* window = widget->isWindow() ? widget->windowHandle() : nullptr;
        if (window && !window->baseSize().isValid())
            window->setBaseSize(QSize(0, 0));
        return false;
    }
};

#if defined(QUILLO_HAVE_XCB)
// XCB replies are malloc'ed buffers, so they are released with free.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// only_if_exists is 0, so the server creates the atom when it is absent. The call blocks for the
// reply and yields XCB_ATOM_NONE when the request fails.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Finds the root window through a geometry round trip. Yields XCB_WINDOW_NONE when the request
// fails.
xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}
#endif

} // namespace

// Has effect only when both displays are present and the platform was not set. It must run before
// the application object reads QT_QPA_PLATFORM.
void PreferX11Platform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

bool IsWaylandOnly()
{
    // A prefix match, so variants such as "wayland-egl" count too.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void KeepWindowSizeHintsSane(QCoreApplication& application)
{
    // Parented to the application, so the filter lives as long as the application does.
    application.installEventFilter(new SizeHintsFilter(&application));
}

QList<QRect> DesktopScreens()
{
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens << screen->geometry();
    return screens;
}

bool IsTrayAvailable()
{
    // A probe that is set replaces Qt's answer entirely.
    if (TrayProbe())
        return TrayProbe()();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailabilityProbe(std::function<bool()> probe)
{
    TrayProbe() = std::move(probe);
}

QString TrayTipText(const QString& text)
{
    QString tip = text.left(127);
    // Acts only when the text was actually cut. A high surrogate left last means its low half was
    // cut off, so it goes too. Example: if units 126 and 127 form a pair in a 130-unit text, the
    // tip keeps 126 units.
    if (!tip.isEmpty() && tip.size() < text.size() && tip.back().isHighSurrogate())
        tip.chop(1);
    return tip;
}

bool SetSkipTaskbar(QWidget* window, bool skip)
{
#if defined(QUILLO_HAVE_XCB)
    // Every early return happens before anything is sent to the server.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    xcb_connection_t* connection = x11->connection();
    if (!connection)
        return false;
    // winId() makes the native window if it does not exist yet.
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t hints[2] = {InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 InternAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || hints[0] == XCB_ATOM_NONE || hints[1] == XCB_ATOM_NONE)
        return false;

    // The property, read by the window manager when the window is mapped.
    std::vector<xcb_atom_t> atoms;
    // Reads up to 1024 32-bit units of the existing state. Atoms other than the two hints, such as
    // maximized, are kept. The value length is in bytes, hence the division by 4.
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    // A missing hint is appended once. When removing, only its first occurrence is erased.
    for (xcb_atom_t hint : hints) {
        const auto at = std::find(atoms.begin(), atoms.end(), hint);
        if (skip && at == atoms.end())
            atoms.push_back(hint);
        if (!skip && at != atoms.end())
            atoms.erase(at);
    }
    // Replaces the whole property with the merged list.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());

    // The request to the window manager, for a window it already manages.
    const xcb_window_t root = RootOf(connection, id);
    // The client message goes out whenever the root can be found. Its fields are: action 1 adds
    // and 0 removes, the two state atoms, and a source of 1.
    if (root != XCB_WINDOW_NONE) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0; // add or remove
        event.data.data32[1] = hints[0];
        event.data.data32[2] = hints[1];
        event.data.data32[3] = 1; // from a normal program
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    // The requests are only buffered until now, and no reply is awaited. So true means the
    // requests were sent, not that the window manager obeyed them.
    xcb_flush(connection);
    return true;
#else
    (void)window;
    (void)skip;
    // Builds without XCB support have no way to set the hint.
    return false;
#endif
}

} // namespace quillo
