#pragma once
// The record list's view: rows of the record model painted by the record
// delegate, no selection. A click is classified by the row layout (tag
// button, picture, accessory, plain) and reported with the row; in multiple
// selection a click checks or unchecks a record row instead; a horizontal
// drag on a record row reveals its delete button, and a tap anywhere else
// hides it again.
#include "RecordListDelegate.h"
#include "RecordListModel.h"

#include <QListView>
#include <QPersistentModelIndex>

namespace quillo {

class QuRecordListView : public QListView {
    Q_OBJECT
public:
    explicit QuRecordListView(QWidget* parent = nullptr);

    void SetRecordModel(QuRecordListModel* model);
    QuRecordListModel* RecordModel() const { return m_model; }
    QuRecordListDelegate* Delegate() const { return m_delegate; }

    // Multiple selection: check boxes on record rows, no accessory.
    bool EditMode() const { return m_editMode; }
    void SetEditMode(bool on);

    // The shown row whose delete button is revealed, -1 for none.
    int SwipedRow() const;
    void SetSwipedRow(int row);
    void ClearSwipe();

    QuRowFonts RowFonts() const { return m_fonts; }
    QString DeleteText() const { return m_deleteText; }
    void SetDeleteText(const QString& text) { m_deleteText = text; }

    // The rows of the listing (shown or not).
    int count() const { return m_model ? m_model->TotalCount() : 0; }

    // The layout of a shown row where it stands in the viewport now.
    QuRowLayout RowLayout(int row) const;
    // The part under a viewport point; *row is the shown row, -1 for none.
    QuRowHit HitTest(const QPoint& point, int* row) const;

signals:
    // A click out of multiple selection, on the part hit.
    void ItemClickEx(int row, quillo::QuRowHit hit);
    // The revealed delete button of a row was clicked.
    void DeleteButtonClicked(int row);
    // The pointer moved over the viewport (viewport coordinates).
    void MouseMoved(const QPoint& point);
    // A row's check mark changed by a click.
    void CheckToggled(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QuRecordListModel* m_model = nullptr;
    QuRecordListDelegate* m_delegate = nullptr;
    QuRowFonts m_fonts;
    QString m_deleteText;
    bool m_editMode = false;
    QPersistentModelIndex m_swiped;
    // The press that may become a click or a swipe.
    int m_pressRow = -1;
    QPoint m_pressPoint;
    bool m_swipedByThisPress = false;
};

} // namespace quillo
