#pragma once
// What a screen of the window asks of the frame that holds it: the page
// switch, the head toolbar, the drawer, the messages, the syncing guard and
// the handler guard. The window implements it; a screen keeps a reference
// to it for its whole life (the window outlives its screens).
#include "ui/widgets/PageCodes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace quillo {

class QuPrompts;

class QuFrame {
public:
    virtual ~QuFrame() = default;

    // The page switch: codes of PageCode; any other code changes nothing but
    // the steps common to all codes.
    virtual void ShowPage(int32_t code) = 0;
    virtual int32_t CurrentPageCode() const = 0;
    virtual int32_t PrevPageCode() const = 0;
    // The head toolbar (modes of HeadMode) and its title.
    virtual void SetHeadToolbarMode(int32_t mode) = 0;
    virtual void HideHeadTools() = 0;
    virtual void SetTitle(const QString& text) = 0;
    virtual void HideDrawer() = 0;

    // The text of a translation key in the current language, and a control's
    // caption for its key (the key itself without an entry).
    virtual QString Tr(const QString& key) const = 0;
    virtual QString Caption(const QString& key) const = 0;
    // The toast of a key, of a key with a text made from its translation,
    // and of a store error code.
    virtual void ShowToast(const QString& key) = 0;
    virtual void ShowToastText(const QString& key, const QString& text) = 0;
    virtual void ShowErrorToast(int32_t code) = 0;
    // The dialogs and the toast observer.
    virtual QuPrompts& Prompts() = 0;

    // The syncing guard: true while a sync, a request chain or a store job
    // holds the store, and then its message is shown.
    virtual bool IsSyncing() = 0;

    // Runs a handler body; an exception ends in the debug log and the
    // "unknown-error" toast instead of leaving the handler.
    virtual void Guarded(const char* where, const std::function<void()>& body) = 0;
};

// Calls handler with args when it takes them, else with none (a signal's
// private tag, or arguments the handler has no use for, are dropped).
template <class Handler, class... Args>
void CallWithWhatItTakes(const Handler& handler, Args&&... args)
{
    if constexpr (std::is_invocable_v<const Handler&, Args&&...>)
        handler(std::forward<Args>(args)...);
    else
        handler();
}

// Connects sender's signal to handler run through frame.Guarded under the
// name where; the connection ends with context. The handler takes the
// signal's arguments, or none.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection ConnectGuarded(QuFrame& frame, const char* where, const Sender* sender,
                                       Signal signal, const QObject* context, Handler handler)
{
    return QObject::connect(sender, signal, context,
                            [&frame, where, handler = std::move(handler)](auto&&... args) {
                                frame.Guarded(where, [&] {
                                    CallWithWhatItTakes(handler, std::forward<decltype(args)>(args)...);
                                });
                            });
}

} // namespace quillo
