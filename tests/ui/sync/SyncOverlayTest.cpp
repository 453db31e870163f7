// The overlay over the pages repaints what changes and no more: a step of
// the turning icon leaves the pages under the rest of it alone, and every
// pixel that a step or a new line of text changes is painted again.
#include "ui/sync/SyncOverlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QStyle>

#include <functional>

namespace quillo::test {
namespace {

// Collects the regions that paint events ask a widget to paint again.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* watched) : m_watched(watched) { watched->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_watched;
};

// The pixels where two images of the same size differ.
QRegion Changed(const QImage& before, const QImage& after)
{
    QRegion changed;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                changed += QRect(x, y, 1, 1);
        }
    }
    return changed;
}

QIcon TurningIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
}

struct Change {
    const char* name;
    std::function<void(QuSyncOverlay&)> before; // the overlay's state first
    std::function<void(QuSyncOverlay&)> change;
    bool boxOnly; // the repaint stays inside the box around the icon
};

TEST(SyncOverlayTest, RepaintsEveryChangedPixelAndTheTurnOnlyItsBox)
{
    const auto angle = [](int ms) { return [ms](QuSyncOverlay& o) { o.Animation()->setCurrentTime(ms); }; };
    const auto text = [](const char* t) { return [t](QuSyncOverlay& o) { o.SetText(QString::fromUtf8(t)); }; };
    const Change changes[] = {
        {"a step of the turn", angle(0), angle(125), true},
        {"another step of the turn", angle(125), angle(375), true},
        {"text where there was none", text(""), text("Importing 5%"), false},
        {"longer text", text("Importing 5%"), text("Importing records 100%"), false},
        {"shorter text", text("Importing records 100%"), text("5%"), false},
        {"the text gone", text("Importing 5%"), text(""), false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(379, 564);
        QWidget page(&window);
        page.setGeometry(window.rect());
        page.setAutoFillBackground(true);
        QuSyncOverlay overlay(&page, TurningIcon());
        c.before(overlay);
        window.show();
        overlay.show();
        overlay.raise();
        QApplication::processEvents();
        const QImage before = window.grab().toImage();
        PaintRecorder pageRepaints(&page);
        PaintRecorder overlayRepaints(&overlay);
        c.change(overlay);
        QApplication::processEvents();
        // A grab paints the whole window: only what the change itself asked
        // for counts.
        const QRegion repainted = overlayRepaints.painted;
        const QRegion pageRepainted = pageRepaints.painted;
        const QImage after = window.grab().toImage();
        const QRegion changed = Changed(before, after);
        EXPECT_FALSE(changed.isEmpty());
        // Every changed pixel lies in a region the change repainted.
        const QRegion missed = changed - repainted.translated(overlay.pos());
        EXPECT_TRUE(missed.isEmpty()) << "changed pixels left unpainted in " << missed.rectCount() << " rects";
        if (c.boxOnly) {
            const QRect bounds = pageRepainted.boundingRect();
            EXPECT_LE(bounds.width(), 80);
            EXPECT_LE(bounds.height(), 80);
        }
    }
}

} // namespace
} // namespace quillo::test
