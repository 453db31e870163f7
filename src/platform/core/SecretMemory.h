#pragma once
// Wiping secrets (passwords, keys, plain texts of encrypted data) before
// their memory is given back.
//
// Qt's strings share their buffers: writing to a shared string detaches it
// first, so wiping it would zero a fresh copy and leave the shared buffer as
// it was. A secret kept for later is therefore held in a buffer of its own
// (OwnedCopy), which WipeText zeroes in place. A string that still shares its
// buffer (or points at read-only text) is only let go.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillo {

// Zeroes size bytes at data; the compiler does not drop it.
void WipeMemory(void* data, std::size_t size) noexcept;

// A deep copy of text, in a buffer that nothing else shares.
QString OwnedCopy(const QString& text);
QByteArray OwnedCopy(const QByteArray& bytes);

// Zeroes the whole buffer of text when it is its own, then empties it.
void WipeText(QString& text) noexcept;
void WipeText(QByteArray& bytes) noexcept;
// Zeroes everything the container holds, up to its capacity, then empties it.
void WipeText(std::string& text) noexcept;
void WipeText(std::vector<unsigned char>& bytes) noexcept;

namespace detail {
template <typename U, typename = void>
struct HasClear : std::false_type {};
template <typename U>
struct HasClear<U, std::void_t<decltype(std::declval<U&>().Clear())>> : std::true_type {};
} // namespace detail

// Wipes the objects it names when it goes out of scope, on every path:
// strings and byte vectors through WipeText, plain bytes (keys, arrays) in
// place, and objects that keep a secret through their Clear().
template <typename... T>
class WipeOnExit {
public:
    explicit WipeOnExit(T&... items) : m_items(items...) {}
    ~WipeOnExit() { Wipe(std::index_sequence_for<T...>()); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    template <std::size_t... I>
    void Wipe(std::index_sequence<I...>) noexcept
    {
        (WipeItem(std::get<I>(m_items)), ...);
    }
    template <typename U>
    static void WipeItem(U& item) noexcept
    {
        if constexpr (detail::HasClear<U>::value) {
            item.Clear();
        } else if constexpr (std::is_trivially_copyable_v<U>) {
            WipeMemory(&item, sizeof(U));
        } else {
            WipeText(item);
        }
    }
    std::tuple<T&...> m_items;
};

} // namespace quillo
