/*
 * Fetches a login QR picture over http or https and decodes it within size limits.
 * CurrentQrImageLimits lays the account settings' CA bundle and positive time-outs over the
 * struct's defaults. IsQrImageAddress screens the address, and FetchQrImage sends a GET on a
 * TaskHost worker and passes a 200 body to DecodeQrImage. The image or the error text then goes to
 * the callback through the task context's Synchronize.
 */
#include "QrImageFetch.h"

#include "account/LoginSettings.h"
#include "platform/core/Task.h"
#include "platform/https/HttpsClient.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <memory>

namespace quillo {

QrImageLimits CurrentQrImageLimits()
{
    const ACCOUNT_SETTINGS settings = GetAccountSettings();
    QrImageLimits limits;
    limits.caBundle = settings.caBundle;
    // Only positive settings replace the defaults, so a 0 or negative value keeps 5000 ms to
    // connect and 15000 ms overall.
    if (settings.connectTimeoutMs > 0)
        limits.connectTimeoutMs = settings.connectTimeoutMs;
    if (settings.requestTimeoutMs > 0)
        limits.totalTimeoutMs = settings.requestTimeoutMs;
    return limits;
}

bool IsQrImageAddress(const QString& address)
{
    // StrictMode makes a malformed address invalid instead of repairing it, and a host is
    // required, so "https:/x.png" fails.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QImage DecodeQrImage(const QByteArray& bytes, int maxSide, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is judged from the bytes, since a buffer carries no file name.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    // Vector documents are not pictures of a code.
    if (format.isEmpty() || format.startsWith("svg")) {
        if (error)
            *error = QStringLiteral("not a picture");
        return QImage();
    }
    // The header size is checked before decoding, so an image of 4000 x 100 is refused at maxSide
    // 2048 without decoding its pixels. The size can be unknown, so the decoded image is checked
    // again below.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide)) {
        if (error)
            *error = QStringLiteral("picture of %1 x %2 pixels is too large").arg(size.width()).arg(size.height());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() > maxSide || image.height() > maxSide) {
        if (error)
            *error = image.isNull() ? reader.errorString() : QStringLiteral("picture too large");
        return QImage();
    }
    return image;
}

void FetchQrImage(TaskHost& host, const QString& address, const QrImageLimits& limits,
                  std::function<void(const QImage& image, const QString& error)> done)
{
    if (!IsQrImageAddress(address)) {
        done(QImage(), QStringLiteral("refused address (http or https only)"));
        return;
    }
    // Reparsed with the same strict mode the check accepted, then sent in fully encoded form.
    const std::string url = QUrl(address, QUrl::StrictMode).toString(QUrl::FullyEncoded).toStdString();
    // Held in a shared_ptr, so the worker lambda carries a pointer to the callback.
    auto finish = std::make_shared<std::function<void(const QImage&, const QString&)>>(std::move(done));
    host.Start([url, limits, finish](TaskContext& context) {
        HttpsOptions options;
        // Plain http has to be allowed, because IsQrImageAddress accepts http addresses.
        options.allowHttp = true;
        options.caBundle = limits.caBundle.toStdString();
        options.connectTimeoutMs = limits.connectTimeoutMs;
        options.totalTimeoutMs = limits.totalTimeoutMs;
        options.maxAnswerBytes = limits.maxBytes;
        // A stop requested on the task makes the request report cancellation.
        options.cancelled = [&context] { return context.StopRequested(); };
        HttpsRequest request;
        request.method = "GET";
        request.url = url;
        const HttpsAnswer answer = HttpsSend(request, options);
        QImage image;
        QString error;
        // Checked in order: transport failure, then any status other than 200 (even another 2xx),
        // then the decode of the body.
        if (!answer.Completed()) {
            error = QString::fromStdString(answer.errorText.empty() ? std::string("no answer") : answer.errorText);
        } else if (answer.status != 200) {
            error = QStringLiteral("HTTP status %1").arg(answer.status);
        } else {
            image = DecodeQrImage(QByteArray::fromStdString(answer.body), limits.maxSide, &error);
        }
        context.Synchronize([&] { (*finish)(image, error); });
    });
}

} // namespace quillo
