#pragma once
// The options page (PageOption): a header naming the open notebook, the
// rows of the start with the session, Markdown, about, the notebook's
// password, the CSV import and export, and the sign-out of a synced
// notebook.
#include "ui/widgets/Frame.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quillo {

class QuListBoxItem;
struct QuUiState;

// What the page asks of the window beyond the frame's services.
class QuOptionsHost {
public:
    // The session's autostart entry: whether it is there, and its write (0
    // on success, else the error code).
    virtual bool AutoStartEnabled() = 0;
    virtual int32_t ChangeAutoStart(bool on) = 0;

protected:
    ~QuOptionsHost() = default;
};

class QuOptionsScreen : public QWidget {
    Q_OBJECT

public:
    QuOptionsScreen(QuFrame& frame, QuOptionsHost& host, QuUiState& state, QWidget* parent);

    // The rows before the page shows: the notebook's password only while a
    // notebook is open.
    void PrepareForShow(bool notebookOpen);
    // The header's text; the sign-out shows for a notebook synced with an
    // account (signedIn).
    void ShowDatabaseHeader(const QString& text, bool signedIn);
    // The about row's detail: the program's version.
    void ShowVersion(const QString& version);
    // The switches show the state's Markdown choice, and the autostart
    // entry (without running their handlers).
    void ShowMarkdownChoice();
    void ShowAutoStart(bool on);
    // The desktop's rows: the autostart and the CSV commands.
    void ShowDesktopRows();
    // The controls of the page that take drops.
    QList<QWidget*> DropTargets() const;
    // The rows' details in the frame's language.
    void ApplyCaptions(const QuFrame& frame);

    void SwitchMarkdownSwitch();
    void SwitchStartupSwitch();
    void ListBoxItemPasswordClick();
    void ListBoxItemAboutClick();

signals:
    // The CSV rows and the sign-out button were clicked.
    void ExportClicked();
    void ImportClicked();
    void SignOutClicked();

private:
    void ConnectHandlers();

    QuFrame& m_frame;
    QuOptionsHost& m_host;
    QuUiState& m_uiState;

    // The rows' column.
    QWidget* ListBox1 = nullptr;
    QLabel* ListBoxGroupHeaderOption = nullptr;
    QuListBoxItem* ListBoxItemPassword = nullptr;
    QuListBoxItem* ListBoxItemMarkdown = nullptr;
    QuListBoxItem* ListBoxItemStartup = nullptr;
    QuListBoxItem* ListBoxItemImport = nullptr;
    QuListBoxItem* ListBoxItemExport = nullptr;
    QuListBoxItem* ListBoxItemAbout = nullptr;
    QCheckBox* SwitchStartup = nullptr;
    QCheckBox* SwitchMarkdown = nullptr;
    QWidget* LayoutSignOut = nullptr;
    QPushButton* ButtonSignOut = nullptr;
};

} // namespace quillo
