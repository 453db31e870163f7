#pragma once
// Shared pieces of the window tests: a scratch home folder set before the
// application starts, scripted dialogs, and notebook files made by the store.
#include "settings/Settings.h"
#include "ui/list/RecordListView.h"
#include "ui/widgets/ReadableWidth.h"
#include "ui/widgets/Drawer.h"
#include "ui/widgets/ListBoxItem.h"
#include "ui/widgets/TwoLineDelegate.h"
#include "ui/widgets/Widgets.h"
#include "ui/window/MainForm.h"

#include "platform/core/DebugLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillo::db {
class Connection;
}

namespace quillo::test {

// The dialogs the window asks, answered from queues; an unexpected question
// throws (the window's handler guard turns that into a toast).
class ScriptedPrompts : public QuPrompts {
public:
    std::deque<bool> confirmAnswers;
    std::deque<QString> openAnswers;
    std::deque<QString> saveAnswers;
    QStringList confirmTexts;
    // Per question: whether its parent window was on screen when it came.
    std::vector<bool> confirmOverVisibleWindow;
    std::vector<QuFileQuestion> openQuestions;
    std::vector<QuFileQuestion> saveQuestions;
    QStringList toastKeys;
    QStringList toastTexts;
    // The launch notice's answers and what each box said.
    std::deque<bool> noticeAnswers;
    QStringList noticeCaptions;
    QStringList noticeTexts;

    bool Confirm(QWidget* parent, const QString& text) override
    {
        confirmTexts << text;
        confirmOverVisibleWindow.push_back(parent && parent->window()->isVisible());
        if (confirmAnswers.empty())
            throw std::runtime_error("unexpected confirmation");
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    // Runs once while the next file dialog is up, before its answer: what
    // the rest of the program does meanwhile.
    std::function<void()> whileFileDialog;
    QString OpenFileName(QWidget*, const QuFileQuestion& question) override
    {
        openQuestions.push_back(question);
        WhileFileDialog();
        return Take(openAnswers, "open");
    }
    QString SaveFileName(QWidget*, const QuFileQuestion& question) override
    {
        saveQuestions.push_back(question);
        WhileFileDialog();
        return Take(saveAnswers, "save");
    }
    void WhileFileDialog()
    {
        if (!whileFileDialog)
            return;
        const std::function<void()> run = std::move(whileFileDialog);
        whileFileDialog = nullptr;
        run();
    }
    bool Notice(const QString& caption, const QString& text) override
    {
        noticeCaptions << caption;
        noticeTexts << text;
        if (noticeAnswers.empty())
            throw std::runtime_error("unexpected notice");
        const bool answer = noticeAnswers.front();
        noticeAnswers.pop_front();
        return answer;
    }
    void ToastShown(const QString& key, const QString& text) override
    {
        toastKeys << key;
        toastTexts << text;
    }
    QString LastToast() const { return toastKeys.isEmpty() ? QString() : toastKeys.last(); }
    // Menus are recorded, not shown: their items are triggered by the test.
    QStringList popupMenus;
    QPoint lastPopupPos;
    void PopupMenu(QMenu* menu, const QPoint& globalPos) override
    {
        popupMenus << menu->objectName();
        lastPopupPos = globalPos;
        emit menu->aboutToShow();
    }

    // Text questions: each answer is the typed text, or none for Cancel.
    std::deque<std::optional<QString>> inputAnswers;
    QStringList inputCaptions;
    QStringList messages;
    bool InputText(QWidget*, const QString& caption, const QString& prompt, const QString&,
                   const QString&, QString& text) override
    {
        inputCaptions << caption + QStringLiteral(" / ") + prompt;
        if (inputAnswers.empty())
            throw std::runtime_error("unexpected text question");
        const std::optional<QString> answer = inputAnswers.front();
        inputAnswers.pop_front();
        if (!answer)
            return false;
        text = *answer;
        return true;
    }
    void Message(QWidget*, const QString& text, const QString&) override { messages << text; }

private:
    static QString Take(std::deque<QString>& queue, const char* what)
    {
        if (queue.empty())
            throw std::runtime_error(std::string("unexpected ") + what + " dialog");
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

// The scratch home of the test process (set by the test main).
QString ScratchHome();
// Empties the scratch home: no settings, no notebooks.
void ResetHome();
// The program folder (Documents/quillo) and a path in it.
QString ProgramFolder();
QString InProgramFolder(const QString& name);

// Settings written as a later run would find them.
void WriteLaterRunSettings(const QString& path, int viewIndex = 0);

// Notebooks made by the store itself.
bool MakeNotebook(const QString& path, const QString& password);
// Sets a connection to open a notebook file with its password, as the store
// opens it.
void SetNotebookParams(db::Connection& connection, const QString& path, const QString& password);
// Sets the schema version recorded in a notebook's config.
bool SetNotebookVersion(const QString& path, const QString& password, int version);
// Runs statements on a notebook of its own connection; false when they fail.
bool RunOnNotebook(const QString& path, const QString& password, const QString& sql);
// The first value a statement reads from a notebook (null when it fails).
QVariant NotebookValue(const QString& path, const QString& password, const QString& sql);
// A record in a notebook; returns its uuid ("" on failure).
QString AddNote(const QString& path, const QString& password, const QString& text);
// The text of every record in a notebook, in the list's order.
QStringList NoteTexts(const QString& path, const QString& password);

// Lets the event loop deliver what is queued (posted events, layouts,
// repaints) a few rounds over.
inline void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The widget of this type and object name under root (the window or one of
// its screens); a missing one fails the test at once.
template <class T>
T* Child(const QObject& root, const char* name)
{
    T* child = root.findChild<T*>(QLatin1String(name));
    if (!child)
        throw std::logic_error(std::string("no widget named ") + name);
    return child;
}

// Records the addresses the window opens instead of starting a browser.
class RecordingOpener {
public:
    RecordingOpener()
    {
        m_previous = SetUrlOpener([this](const QString& a) {
            opened << a;
            return true;
        });
    }
    ~RecordingOpener() { SetUrlOpener(m_previous); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;
    QStringList opened;

private:
    UrlOpener m_previous;
};

// A window with scripted dialogs; prompts points into it.
struct Window {
    std::unique_ptr<TMainForm> form;
    ScriptedPrompts* prompts = nullptr;
};
Window MakeWindow();
// A window after its create handler.
Window StartWindow();

// Every Qt warning, critical or fatal message fails the test that is
// running (the test main installs the handler for the whole program). A test
// that provokes a message on purpose names a part of its text here for the
// scope's lifetime.
class AllowQtWarning {
public:
    explicit AllowQtWarning(const QString& part);
    ~AllowQtWarning();
    AllowQtWarning(const AllowQtWarning&) = delete;
    AllowQtWarning& operator=(const AllowQtWarning&) = delete;

private:
    QString m_part;
};
// Qt messages of warning level or above seen while no test was running.
int QtWarningsOutsideTests();

// A later run of the window on a notebook of its own: a fresh home, an
// unprotected notebook made by the store in the program folder holding the
// given notes, settings naming it, and the window after its create handler
// with the notebook open. A SetUp that goes on afterwards wraps the call in
// ASSERT_NO_FATAL_FAILURE.
class NotebookWindowTest : public ::testing::Test {
protected:
    QString path;
    Window w;
    void StartOnNotebook(const QString& name, const QStringList& notes = {});
    TMainForm& f() { return *w.form; }
};

// A child run of this test program on the disabled tests that filter names,
// with the variables env adds (QT_QPA_PLATFORM is offscreen): once it prints
// "typed" it is sent endSignal and given waitMs to end. What it printed, and
// whether each step came.
struct EndedChild {
    QString output;
    bool typed = false;
    // Ended by itself within waitMs (else killed).
    bool ended = false;
    // Ended normally with exit code 0 and its one test passed.
    bool passed = false;
};
EndedChild RunChildToItsEnd(const QString& filter, const std::vector<std::pair<QString, QString>>& env,
                            int endSignal, int waitMs);

// A fresh home and a window with its captions translated, before its create
// handler.
class TranslatedWindowTest : public ::testing::Test {
protected:
    Window w;
    void SetUp() override
    {
        ResetHome();
        w = MakeWindow();
        w.form->TranslateUi();
    }
    TMainForm& f() { return *w.form; }
};

} // namespace quillo::test
