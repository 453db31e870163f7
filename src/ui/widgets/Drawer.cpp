/*
 * Makes a translucent overlay that covers its parent and holds a panel at its left edge. Open
 * sizes it to the parent and raises it, and any press outside the panel hides it.
 */
#include "Drawer.h"

#include <QMouseEvent>
#include <QPainter>

namespace quillo {

QuDrawer::QuDrawer(QWidget* parent, int panelWidth)
    : QWidget(parent), m_panel(new QWidget(this)), m_panelWidth(panelWidth)
{
    m_panel->setObjectName(QStringLiteral("DrawerPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    m_panel->setAutoFillBackground(true);
    hide();
}

void QuDrawer::Open()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
}

void QuDrawer::Close() { hide(); }

void QuDrawer::mousePressEvent(QMouseEvent* event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        Close();
}

void QuDrawer::resizeEvent(QResizeEvent*)
{
    // The panel fills the full height and is at most panelWidth wide, so a 280-wide panel in a
    // 200-wide window is 200 wide.
    m_panel->setGeometry(0, 0, qMin(m_panelWidth, width()), height());
}

void QuDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

} // namespace quillo
