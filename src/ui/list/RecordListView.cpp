/*
 * A list view over the record model that handles the left button itself instead of Qt's selection
 * and editing. A press notes its row and point, a sideways drag on a record row shows or hides
 * that row's delete button, and a release on the pressed row is resolved by hit-testing the same
 * row layout the delegate paints from, then reported by signal. The swiped row is held as a
 * persistent index, so it follows model changes and becomes invalid when its row goes. Row fonts
 * are taken from the widget font and taken again on a font change.
 */
#include "RecordListView.h"

#include <QEvent>
#include <QMouseEvent>

#include <cstdlib>

namespace quillo {

namespace {

// How far a drag must go sideways, and how much more sideways than up or
// down, before it counts as a swipe.
constexpr int kSwipeDistance = 24;

} // namespace

QuRecordListView::QuRecordListView(QWidget* parent)
    : QListView(parent), m_delegate(new QuRecordListDelegate(this))
{
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    // Qt selection is off; the only marks are the model's check marks.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    // Tracking on the viewport makes moves arrive without a button held, so MouseMoved is sent for
    // plain hovering.
    viewport()->setMouseTracking(true);
    m_fonts = QuRowFonts::From(font());
}

void QuRecordListView::SetRecordModel(QuRecordListModel* model)
{
    m_model = model;
    setModel(model);
}

void QuRecordListView::SetEditMode(bool on)
{
    m_editMode = on;
    // Toggling edit mode always drops the swipe; SetSwipedRow also refuses one while in edit mode.
    ClearSwipe();
    viewport()->update();
}

int QuRecordListView::SwipedRow() const
{
    return m_swiped.isValid() ? m_swiped.row() : -1;
}

void QuRecordListView::SetSwipedRow(int row)
{
    // An invalid request clears any existing swipe instead of leaving it.
    if (!m_model || row < 0 || row >= m_model->rowCount() || m_editMode ||
        m_model->Row(row).kind != QuRowKind::Record) {
        ClearSwipe();
        return;
    }
    m_swiped = QPersistentModelIndex(m_model->index(row));
    viewport()->update();
}

void QuRecordListView::ClearSwipe()
{
    if (!m_swiped.isValid())
        return;
    m_swiped = QPersistentModelIndex();
    viewport()->update();
}

QuRowLayout QuRecordListView::RowLayout(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    // visualRect is in viewport coordinates, as hit-test points are; the swiped flag adds the
    // delete button to the layout.
    return LayoutRecordRow(visualRect(m_model->index(row)), m_model->Row(row), m_fonts, m_editMode,
                           row == SwipedRow());
}

QuRowHit QuRecordListView::HitTest(const QPoint& point, int* row) const
{
    *row = -1;
    if (!m_model)
        return {};
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    *row = index.row();
    return HitTestRecordRow(RowLayout(index.row()), m_model->Row(index.row()), point, m_editMode);
}

void QuRecordListView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are swallowed and do not reach QListView.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressRow = index.isValid() ? index.row() : -1;
    m_pressPoint = event->position().toPoint();
    // Reset on each press, so one press swipes at most once.
    m_swipedByThisPress = false;
    event->accept();
}

void QuRecordListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is one more press.
    mousePressEvent(event);
}

void QuRecordListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && m_pressRow >= 0 && !m_editMode && m_model &&
        m_pressRow < m_model->rowCount() && m_model->Row(m_pressRow).kind == QuRowKind::Record) {
        const int dx = point.x() - m_pressPoint.x();
        const int dy = point.y() - m_pressPoint.y();
        // dx 30 and dy 10 swipe, since 30 >= 24 and 30 > 20; dx 30 and dy 16 do not, since 30 is
        // not more than 32.
        if (std::abs(dx) >= kSwipeDistance && std::abs(dx) > 2 * std::abs(dy) && !m_swipedByThisPress) {
            m_swipedByThisPress = true;
            // Back the way it came hides the button; any other swipe shows it.
            if (dx > 0 && SwipedRow() == m_pressRow)
                ClearSwipe();
            else
                SetSwipedRow(m_pressRow);
        }
    }
    emit MouseMoved(point);
    event->accept();
}

void QuRecordListView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The press row is taken and cleared before any early return, so it never carries over into
    // the next release.
    const int pressRow = m_pressRow;
    m_pressRow = -1;
    // A drag that swiped ends without counting as a click.
    if (m_swipedByThisPress) {
        m_swipedByThisPress = false;
        return;
    }
    int row = -1;
    const QuRowHit hit = HitTest(event->position().toPoint(), &row);
    // A release off the pressed row is no click; it only hides the delete button.
    if (row < 0 || row != pressRow) {
        ClearSwipe();
        return;
    }
    if (SwipedRow() >= 0) {
        const int swiped = SwipedRow();
        if (row == swiped && hit.part == QuRowPart::DeleteButton) {
            emit DeleteButtonClicked(row);
            return;
        }
        // A tap anywhere else only hides the delete button.
        ClearSwipe();
        return;
    }
    if (m_editMode) {
        if (hit.part == QuRowPart::Check) {
            // The model changes before CheckToggled, so handlers see the new mark.
            m_model->SetChecked(row, !m_model->Row(row).checked);
            emit CheckToggled(row);
        }
        return;
    }
    emit ItemClickEx(row, hit);
}

void QuRecordListView::changeEvent(QEvent* event)
{
    // The fonts are rebuilt before QListView handles the change.
    if (event->type() == QEvent::FontChange)
        m_fonts = QuRowFonts::From(font());
    QListView::changeEvent(event);
}

} // namespace quillo
