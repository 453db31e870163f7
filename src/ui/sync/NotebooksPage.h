#pragma once
// The notebook list page (PageNotebooksSel): the account's server notebooks,
// one of which a notebook file syncs with, and the making of a new one.
#include <QString>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

namespace quillo {

class QuData;
class QuFrame;
class QuSyncScreen;
class TaskHost;

// A server notebook's uuid has 22 characters.
constexpr int kNotebookUuidLength = 22;

class QuNotebooksPage : public QWidget {
    Q_OBJECT

public:
    // sync: the screen whose requests choose and make the notebooks.
    QuNotebooksPage(QuFrame& frame, QuSyncScreen& sync, QuData& data, TaskHost& tasks, QWidget* parent);

    // The list of a notebook-list answer; an answer without the array
    // leaves the list as it was, an empty one hides it.
    void FillNotebooks(const QString& answer);
    // A notebook made by the account goes first, and the list shows; false
    // when the answer does not read.
    bool InsertNotebook(const QString& answer);
    void Clear();
    void listNotebooksSelItemClick(QListWidgetItem* item);
    void toolNotebookClick();

private:
    QuFrame& m_frame;
    QuSyncScreen& m_sync;
    QuData& m_data;
    TaskHost& m_tasks;
    QListWidget* listNotebooksSel = nullptr;
};

} // namespace quillo
