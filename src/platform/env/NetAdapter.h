#pragma once
// The hardware address of the machine's first physical network adapter,
// read from the kernel's list of network interfaces.
#include <QString>

#include <array>
#include <cstdint>

namespace quillo::env {

using MacAddress = std::array<uint8_t, 6>;

// The folder listing the network interfaces, one entry per interface
// ("/sys/class/net" unless a NetClassFolderOverride is in place).
QString NetClassFolder();

// Reads the interface list from another folder (a fake tree in tests) for
// the life of the guard. Guards nest; the innermost one counts.
class NetClassFolderOverride {
public:
    explicit NetClassFolderOverride(const QString& folder);
    ~NetClassFolderOverride();
    NetClassFolderOverride(const NetClassFolderOverride&) = delete;
    NetClassFolderOverride& operator=(const NetClassFolderOverride&) = delete;
private:
    QString m_previous;
};

// Parses "aa:bb:cc:dd:ee:ff" (either letter case, blanks around allowed).
bool ParseMacAddress(const QString& text, MacAddress& out);

// The address of the first interface, in name order, that is backed by a
// device (its entry has "device"; loopback and virtual interfaces have
// none) and whose "address" is six bytes, not all zero, neither multicast
// nor locally administered, so that the result stays the same from start
// to start. False when there is none.
bool FirstPhysicalAdapterAddress(MacAddress& out);

} // namespace quillo::env
