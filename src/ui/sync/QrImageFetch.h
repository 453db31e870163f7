#pragma once
// The QR-code picture of a WeChat login: fetched on a worker (never on the UI
// thread), over http or https only, within a connect and an overall time-out
// and a size cap, and decoded only as a raster image.
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>

namespace quillo {

class TaskHost;

struct QrImageLimits {
    QString caBundle;              // trusted CAs for https; empty: the system's
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 15000;
    std::uint64_t maxBytes = 1024 * 1024;
    int maxSide = 2048;            // pixels, either way
};

// The limits in force: the account service's CA bundle and connect time-out
// with the caps above.
QrImageLimits CurrentQrImageLimits();

// True for an absolute http or https address with a host.
bool IsQrImageAddress(const QString& address);

// Decodes bytes as a raster image within maxSide; a null image and the
// reason in error otherwise.
QImage DecodeQrImage(const QByteArray& bytes, int maxSide, QString* error);

// Fetches and decodes the picture at address on a worker of host and hands
// the image (null on failure, with the reason) to done on the host's thread.
// An address that is not http or https is refused without a request.
void FetchQrImage(TaskHost& host, const QString& address, const QrImageLimits& limits,
                  std::function<void(const QImage& image, const QString& error)> done);

} // namespace quillo
