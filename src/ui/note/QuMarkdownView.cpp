/*
 * Renders a note's HTML in a read-only QTextBrowser whose resource loading is narrowed to data:
 * and qrc: addresses. loadResource records each request, checks its scheme, gets the bytes by
 * decoding the data: address or reading the qrc resource, and turns them into an image or UTF-8
 * text. Each failure returns Refused's placeholder, never an invalid value. Link clicks never
 * navigate: the constructor sends them through IsOpenableLink to the handler. ShowPage resets the
 * request record, rebuilds palette and style sheets only when a colour changed, then sets the
 * HTML.
 */
#include "QuMarkdownView.h"

#include "ui/widgets/QuStyle.h"

#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTextDocument>

namespace quillo {

namespace {

// A data: address's bytes: "data:[<media type>][;base64],<data>".
bool DecodeDataUrl(const QUrl& url, QByteArray* bytes)
{
    // The split happens at the first comma of the encoded text, and only the body is
    // percent-decoded afterwards, so "data:text/plain,a%20b" yields "a b".
    const QByteArray text = url.toEncoded(QUrl::FullyEncoded);
    const int comma = text.indexOf(',');
    if (comma < 0)
        return false;
    // Lowercased so that a head ending ";BASE64" also selects base64 decoding.
    const QByteArray head = text.left(comma).toLower();
    const QByteArray body = QByteArray::fromPercentEncoding(text.mid(comma + 1));
    if (head.endsWith(";base64")) {
        // A malformed body fails the whole address instead of yielding partial bytes.
        auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *bytes = *decoded;
    } else {
        *bytes = body;
    }
    return true;
}

// What a refused resource becomes. Never an invalid value: the document
// would then try the address as a local file itself.
QVariant Refused(int type)
{
    if (type == QTextDocument::ImageResource) {
        // A 1x1 transparent image fills the image's place while drawing nothing.
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QString();
}

} // namespace

QuMarkdownView::QuMarkdownView(QWidget* parent) : QTextBrowser(parent)
{
    // With both off, a click only emits anchorClicked, and the lambda below alone decides what
    // happens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // A click on any other scheme, or one made before a handler is set, is dropped.
        if (IsOpenableLink(link) && m_linkHandler)
            m_linkHandler(link);
    });
}

void QuMarkdownView::SetLinkHandler(std::function<void(const QUrl&)> handler)
{
    m_linkHandler = std::move(handler);
}

bool QuMarkdownView::IsAllowedResource(const QUrl& name)
{
    const QString scheme = name.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("qrc");
}

bool QuMarkdownView::IsOpenableLink(const QUrl& link)
{
    const QString scheme = link.scheme().toLower();
    // A link with an http scheme but no host, such as "http:foo", is still refused.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !link.host().isEmpty();
}

QVariant QuMarkdownView::loadResource(int type, const QUrl& name)
{
    // Recorded before the check, so refused addresses appear in RequestedResources too.
    m_requested << name;
    if (!IsAllowedResource(name))
        return Refused(type);
    QByteArray bytes;
    if (name.scheme().toLower() == QLatin1String("data")) {
        if (!DecodeDataUrl(name, &bytes))
            return Refused(type);
    } else {
        // The qrc path maps to the resource path by a ':' prefix, so "qrc:/css/a.css" opens
        // ":/css/a.css".
        QFile file(QLatin1Char(':') + name.path());
        if (!file.open(QIODevice::ReadOnly))
            return Refused(type);
        bytes = file.readAll();
    }
    if (type == QTextDocument::ImageResource) {
        QImage image;
        if (!image.loadFromData(bytes))
            return Refused(type);
        return image;
    }
    // Any type other than an image, such as a style sheet, comes back as UTF-8 text.
    return QString::fromUtf8(bytes);
}

void QuMarkdownView::ShowPage(const QString& page, const QColor& background, const QColor& text)
{
    m_requested.clear();
    // An invalid stored background marks the first call. After that, palette and sheets are
    // rebuilt only when the background or the text colour differs.
    if (!m_background.isValid() || background != m_background || text != m_text) {
        m_background = background;
        m_text = text;
        QPalette colours = palette();
        colours.setColor(QPalette::Base, background);
        colours.setColor(QPalette::Window, background);
        if (text.isValid())
            colours.setColor(QPalette::Text, text);
        setPalette(colours);
        // Without auto-fill the viewport would not paint the Base colour below a short page.
        viewport()->setAutoFillBackground(true);
        QString sheet = QStringLiteral("QTextBrowser { background-color: %1; border: none;")
                            .arg(background.name(QColor::HexRgb));
        if (text.isValid())
            sheet += QStringLiteral(" color: %1;").arg(text.name(QColor::HexRgb));
        setStyleSheet(sheet + QStringLiteral(" }"));
        // The accent green is too dark to read on a dark page; links there
        // take a light shade of it.
        document()->setDefaultStyleSheet(
            background.lightness() < 128
                ? QStringLiteral("a { color: %1; }").arg(AccentColour().lighter(175).name())
                : QString());
    }
    // Comes after setDefaultStyleSheet, so the new page is parsed with the link colour already in
    // place.
    setHtml(page);
}

} // namespace quillo
