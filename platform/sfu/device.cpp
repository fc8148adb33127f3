/*
 * Checks once whether the router and the local GStreamer installation can carry Opus audio, then
 * builds send and receive transports from the result. load() picks the codec entry that
 * rtpCapabilities() and both transport factories later read, so it has to succeed before them;
 * requireLoaded() enforces that order by throwing. Constructing a device also starts the
 * certificate warm-up in the background.
 */
#include "sfu/device.h"

#include "sfu/gst_support.h"
#include "sfu/transport.h"

#include <QJsonArray>

namespace zelmor::sfu {

Device::Device(QObject *parent)
    : QObject(parent)
{
    detail::warmUpDtls();
}

void Device::load(const QJsonObject &routerRtpCapabilities)
{
    if (_loaded)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("device already loaded"));
    // The first matching entry wins. The MIME type is compared without case, so "audio/Opus"
    // matches, but an entry lacking a payload type is passed over because rtpCapabilities() has to
    // echo that number back.
    for (const auto &value : routerRtpCapabilities.value(QLatin1String("codecs")).toArray()) {
        const QJsonObject codec = value.toObject();
        if (codec.value(QLatin1String("mimeType")).toString().compare(QLatin1String("audio/opus"), Qt::CaseInsensitive) == 0
            && codec.value(QLatin1String("clockRate")).toInt() == 48000 && codec.contains(QLatin1String("preferredPayloadType"))) {
            _audioCodec = codec;
            break;
        }
    }
    if (_audioCodec.isEmpty())
        throw SfuError(QStringLiteral("TypeError"), QStringLiteral("the router offers no Opus codec"));
    // Probing the element factories here turns a missing plugin into a named error at load. A
    // found factory comes with a reference, which is dropped at once.
    for (const char *element : { "webrtcbin", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay", "appsrc", "appsink", "valve" }) {
        if (GstElementFactory *f = gst_element_factory_find(element))
            gst_object_unref(f);
        else
            throw SfuError(
                QStringLiteral("NotSupportedError"), QStringLiteral("GStreamer element %1 is missing").arg(QLatin1String(element)));
    }
    // Set last, so that after any throw above the factories and capability queries still refuse to
    // run.
    _loaded = true;
}

void Device::requireLoaded() const
{
    if (!_loaded)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("device not loaded"));
}

QJsonObject Device::rtpCapabilities() const
{
    requireLoaded();
    // Opus only, without RTCP feedback or header extensions: the engine uses neither NACK for
    // audio nor the SFU's extensions, and asking for them would make the SFU send them.
    QJsonObject codec {
        { QStringLiteral("kind"), QStringLiteral("audio") },
        { QStringLiteral("mimeType"), QStringLiteral("audio/opus") },
        { QStringLiteral("clockRate"), 48000 },
        { QStringLiteral("channels"), 2 },
        { QStringLiteral("preferredPayloadType"), _audioCodec.value(QLatin1String("preferredPayloadType")) },
        { QStringLiteral("parameters"), QJsonObject {} },
        { QStringLiteral("rtcpFeedback"), QJsonArray {} },
    };
    return { { QStringLiteral("codecs"), QJsonArray { codec } }, { QStringLiteral("headerExtensions"), QJsonArray {} } };
}

// Throws before load, like the other queries, instead of answering false.
bool Device::canProduce(const QString &kind) const
{
    requireLoaded();
    return kind == QLatin1String("audio");
}

Transport *Device::createSendTransport(const TransportOptions &options, QObject *parent)
{
    requireLoaded();
    return new Transport(Transport::Direction::Send, options, _audioCodec, parent);
}

Transport *Device::createRecvTransport(const TransportOptions &options, QObject *parent)
{
    requireLoaded();
    return new Transport(Transport::Direction::Recv, options, _audioCodec, parent);
}

} // namespace zelmor::sfu
