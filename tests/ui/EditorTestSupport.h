#pragma once
// The real window on a fresh notebook for tests of the note page and of
// what ends up in it (drops).
#include "UiTestSupport.h"

#include "ui/note/NoteScreen.h"
#include "ui/note/QuMarkdownView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <utility>
#include <vector>

namespace quillo::test {
namespace {

// The note page's widgets under the window, by their object names.
inline QPlainTextEdit* MemoDoc(const QObject& f) { return Child<QPlainTextEdit>(f, "MemoDoc"); }
inline QLineEdit* EditUrl(const QObject& f) { return Child<QLineEdit>(f, "EditUrl"); }
inline QLineEdit* EditLogin(const QObject& f) { return Child<QLineEdit>(f, "EditLogin"); }
inline QLineEdit* EditPwd(const QObject& f) { return Child<QLineEdit>(f, "EditPwd"); }
inline QLabel* LabelDoc(const QObject& f) { return Child<QLabel>(f, "LabelDoc"); }
// The editor (the memo over the link fields) and its link fields.
inline QWidget* PanelDetailRight(const QObject& f) { return Child<QWidget>(f, "PanelDetailRight"); }
inline QWidget* PanelDetailInput(const QObject& f) { return Child<QWidget>(f, "PanelDetailInput"); }
// The rendered view.
inline QuMarkdownView* WebBrowserMd(const QObject& f) { return Child<QuMarkdownView>(f, "WebBrowserMd"); }

// The versions of a record as the store lists them.
struct VersionList : QuStoreView {
    std::vector<std::pair<QString, int32_t>> versions;
    void ClearRecordItems() override {}
    void AddRecordItem(const QString&, const QString&, bool, bool, bool, const QString&,
                       const QString&, const QString&) override {}
    void AddNoTagsItem() override {}
    void AddTagItem(const QString&, const QString&) override {}
    void createRecordVersionItem(const QString& time, int32_t id) override
    {
        versions.emplace_back(time, id);
    }
};

// The window on a fresh notebook, shown and active, with the note page's
// helpers: records stored and read back, their versions, the editor opened
// and left by real changes of focus.
class EditorWindowTest : public NotebookWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartOnNotebook(QStringLiteral("notes.qudbx")));
        ASSERT_NO_FATAL_FAILURE(ShowActive());
    }
    void TearDown() override { w.form.reset(); }

    // Shows the window and makes it the active one. A window shown again
    // after a hide keeps the platform's focus without becoming active: the
    // focus goes to another window first and comes back.
    void ShowActive()
    {
        f().show();
        f().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f()));
        if (QTest::qWaitFor([&] { return QApplication::activeWindow() == &f(); }, 200))
            return;
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        other.hide();
        f().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &f(); }));
    }

    QString Store(const QString& doc, const QString& url = QString(),
                  const QString& login = QString(), const QString& password = QString())
    {
        QuRecord record;
        record.doc = doc;
        record.url = url;
        record.url_account = login;
        record.url_password = password;
        EXPECT_EQ(f().Data().CreateRecord(record), QuResultDone);
        return record.uuid;
    }
    QuRecord Read(const QString& uuid, const QString& password = QString())
    {
        QuRecord record;
        record.uuid = uuid;
        record.password = password;
        EXPECT_EQ(f().Data().ReadRecord(record), QuResultDone);
        return record;
    }
    int Versions(const QString& uuid)
    {
        VersionList list;
        EXPECT_TRUE(f().Data().LoadVersions(uuid, &list));
        return int(list.versions.size());
    }
    // Opens a record from the list into the editor.
    void Edit(const QString& uuid)
    {
        f().List().ListRecords(QuViewAll, QString());
        f().Note().OpenRecord(uuid);
        ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
        if (PanelDetailRight(f())->isHidden())
            f().Note().ButtonEditClick();
        ASSERT_FALSE(PanelDetailRight(f())->isHidden());
        MemoDoc(f())->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(MemoDoc(f())->hasFocus());
    }
    // A real change of focus away from the memo and the edits.
    void Leave()
    {
        QWidget* from = QApplication::focusWidget();
        (from == MemoDoc(f()) ? static_cast<QWidget*>(EditLogin(f())) : MemoDoc(f()))->setFocus(Qt::TabFocusReason);
        f().setFocus(Qt::TabFocusReason);
        Settle();
    }
    // The colour the memo shows where it holds no text.
    QRgb MemoBackground()
    {
        Settle();
        const QImage shot = MemoDoc(f())->viewport()->grab().toImage();
        return shot.pixelColor(shot.width() - 4, shot.height() - 4).rgb();
    }
    // The list's row of a record (null without one).
    const QuRecordRow* Row(const QString& uuid) { return Child<QuRecordListModel>(f(), "RecordListModel")->Find(uuid); }
};

} // namespace
} // namespace quillo::test
