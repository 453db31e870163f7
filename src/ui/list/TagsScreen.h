#pragma once
// The tags page (PageTag): the current record's title, creation time and
// size, its tags as one row of buttons (a click takes the tag off), the
// notebook's other tags as a second row (a click puts it on), and an edit
// that adds a new tag. The record is the host's current one, its row the
// list page's.
#include "ui/list/TagsPanel.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillo {

class QuData;
class QuFrame;
class QuListHost;
class QuListScreen;

class QuTagsScreen : public QWidget {
    Q_OBJECT

public:
    QuTagsScreen(QuFrame& frame, QuListHost& host, QuListScreen& list, QuData& data,
                 QWidget* parent);
    ~QuTagsScreen() override;

    // The page is about to show: the new-tag edit starts empty.
    void PrepareForShow();

    // Fills the page for the current record and shows it.
    void ButtonTagClick();
    bool ToggleTag(const QString& tag, bool add);
    void RecordTagClick(QPushButton* sender);
    void AvailableTagClick(QPushButton* sender);
    void EditButtonAddTagClick();
    void EditAddTagKeyUp();

    // The two rows of tag buttons: the record's and the notebook's others.
    const QuTagsPanel& RecordTags() const { return m_recordTagsPanel; }
    const QuTagsPanel& AvailableTags() const { return m_availableTagsPanel; }

private:
    void BuildTagsPage();
    void ConnectTagHandlers();

    QuFrame& m_frame;
    QuListHost& m_host;
    QuListScreen& m_list;
    QuData& m_data;

    QuTagsPanel m_recordTagsPanel;
    QuTagsPanel m_availableTagsPanel;
    QWidget* ListBoxTag = nullptr;
    QLabel* ListBoxGroupHeaderTag = nullptr;
    QLabel* ListBoxItemCreatedAt = nullptr; // its detail: the creation time
    QLabel* ListBoxItemSize = nullptr;      // its detail: the note's size
    QWidget* LayoutAddTag = nullptr;
    QToolButton* EditButtonAddTag = nullptr;
    QLineEdit* EditAddTag = nullptr;
    QWidget* FlowLayoutTags = nullptr;
    QWidget* FlowLayoutAvailableTags = nullptr;
};

} // namespace quillo
