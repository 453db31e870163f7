// The device id sent to the device service.
#include "Settings.h"

#include "codec/CodecAdapters.h"

namespace quillo {

QString GetDeviceId()
{
    const QString text =
        QStringLiteral("qu-%1-%2").arg(GetMacText()).arg(GetPlatformCode());
    return RecordMd5(text, QString(), QString());
}

} // namespace quillo
