#pragma once
// The rendered note: an HTML page shown by a QTextBrowser that runs no script
// and loads nothing from outside the page. Images and style sheets load only
// from data: addresses and the program's own resources (qrc:); file:,
// relative and network addresses are refused, so a note that came from a
// server cannot read local files or reach a network address. A clicked link
// never navigates inside the view: http and https links go to the handler.
#include <QColor>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace quillo {

class QuMarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit QuMarkdownView(QWidget* parent = nullptr);

    // Shows page with an empty base address; background also fills the
    // view below a short page. text, when valid, is the page's text colour:
    // what the document draws in the view's own colour (list bullets and
    // numbers) takes it too. On a dark background links are a light shade
    // of the accent.
    void ShowPage(const QString& page, const QColor& background, const QColor& text = QColor());
    // Called with each clicked http or https link; other links do nothing.
    void SetLinkHandler(std::function<void(const QUrl&)> handler);
    // The resources the page asked for, refused ones included (for tests).
    const QList<QUrl>& RequestedResources() const { return m_requested; }

    // True for the addresses the view loads (data: and qrc:).
    static bool IsAllowedResource(const QUrl& name);
    // True for the links handed on (absolute http and https).
    static bool IsOpenableLink(const QUrl& link);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    std::function<void(const QUrl&)> m_linkHandler;
    QList<QUrl> m_requested;
    // The colours last set; a style sheet is applied only on a change.
    QColor m_background;
    QColor m_text;
};

} // namespace quillo
