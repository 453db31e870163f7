#pragma once
// The turning sync icon over the pages, with a line of text under it.
#include "SpinAnimation.h"

#include <QIcon>
#include <QWidget>

namespace quillo {

// The overlay shown over the pages while a full sync runs from another
// page than the record list: a box with the turning sync icon over the
// middle of the widget it covers (a sibling, whose place it follows). It
// lets clicks through.
class QuSyncOverlay : public QWidget {
    Q_OBJECT
public:
    QuSyncOverlay(QWidget* covered, const QIcon& icon);
    QuSpinAnimation* Animation() const { return m_animation; }
    // A line shown under the icon (plain text; empty for none).
    void SetText(const QString& text);
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kBox = 72; // the side of the box around the icon
    // Where the box and the line of text are painted (the text's: null when
    // there is none), and the pixels each touches.
    QRectF BoxFrame() const;
    QRectF TextFrame() const;
    QRect BoxRect() const;
    QRect TextRect() const;

    QWidget* m_covered;
    QIcon m_icon;
    QuSpinAnimation* m_animation;
    QString m_text;
    int m_textWidth = 0; // the advance of m_text in the overlay's font
};

} // namespace quillo
