// The window's look where a fault shows: the list rows' detail line, the
// recent list's selection, one accent colour for selections, rounded text
// fields and a readable width on a large window.
#include "UiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace quillo::test {
namespace {

class LookTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHome(); }
};

TEST_F(LookTest, TheDetailLineIsSmallerThanTheTitleInPixelsOrPoints)
{
    QFont pixels;
    pixels.setPixelSize(15);
    QFont points;
    points.setPointSizeF(11.0);
    for (const QFont& title : {pixels, points}) {
        SCOPED_TRACE(title.toString().toStdString());
        const QFont detail = QuTwoLineDelegate::DetailFont(title);
        const int titlePixels = QFontInfo(title).pixelSize();
        const int detailPixels = QFontInfo(detail).pixelSize();
        EXPECT_GT(detailPixels, 0);
        EXPECT_LT(detailPixels, titlePixels);
        EXPECT_GE(detailPixels, titlePixels * 3 / 4);
    }
    const QColor grey = QuTwoLineDelegate::DetailColor();
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_GT(grey.lightness(), 128);
}

TEST_F(LookTest, TheListAndTheRecentFilesPaintWithoutAQtWarning)
{
    const QString path = InProgramFolder(QStringLiteral("look.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    for (const char* text : {"# one\nfirst", "# two\nsecond", "# three\nthird"})
        ASSERT_FALSE(AddNote(path, QString(), QLatin1String(text)).isEmpty());
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(400, 600);
    f.show();
    ASSERT_EQ(f.ListViewRecords->count(), 3);
    // The style sheet sets its font sizes in pixels; the rows' detail line
    // must not ask Qt for a font in points from them (the test fails on
    // Qt's warning).
    EXPECT_FALSE(f.ListViewRecords->grab().isNull());
    f.ShowDrawer();
    EXPECT_FALSE(f.MultiViewMain->grab().isNull());
    f.HideDrawer();
}

TEST_F(LookTest, RecentEntriesKeepNoSelection)
{
    const QString kept = InProgramFolder(QStringLiteral("kept.qudbx"));
    const QString gone = InProgramFolder(QStringLiteral("gone.qudbx"));
    const QString other = InProgramFolder(QStringLiteral("other.qudbx"));
    for (const QString& file : {kept, gone, other})
        ASSERT_TRUE(MakeNotebook(file, QString()));
    UpdateRecentFiles(other, true);
    UpdateRecentFiles(gone, true);
    WriteLaterRunSettings(kept);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(400, 600);
    f.show();
    ASSERT_TRUE(QFile::remove(gone));

    // Click the vanished entry, then a kept one, with the mouse.
    for (const QString& path : {gone, other}) {
        SCOPED_TRACE(path.toStdString());
        f.ShowDrawer();
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < f.ListBoxRecent->count(); ++i)
            if (f.ListBoxRecent->item(i)->data(kRolePath).toString() == path)
                item = f.ListBoxRecent->item(i);
        ASSERT_NE(item, nullptr);
        const QPoint at = f.ListBoxRecent->visualItemRect(item).center();
        QWidget* viewport = f.ListBoxRecent->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        EXPECT_TRUE(f.ListBoxRecent->selectedItems().isEmpty());
    }
    EXPECT_EQ(f.UiState().Path, other);
}

TEST_F(LookTest, SelectionsShowTheOneAccentColour)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.show();
    // The accent is the colour of the head toolbar.
    f.ShowPage(0);
    f.resize(400, 600);
    QApplication::processEvents();
    const QColor accent = f.ToolBarHead->grab().toImage().pixelColor(f.ToolBarHead->width() / 2, 2);
    QList<QWidget*> selecting;
    for (QAbstractItemView* view : f.findChildren<QAbstractItemView*>())
        selecting << view;
    for (QLineEdit* edit : f.findChildren<QLineEdit*>())
        selecting << edit;
    for (QPlainTextEdit* edit : f.findChildren<QPlainTextEdit*>())
        selecting << edit;
    ASSERT_FALSE(selecting.isEmpty());
    for (QWidget* widget : selecting) {
        SCOPED_TRACE(widget->objectName().toStdString());
        widget->ensurePolished();
        EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Highlight), accent);
    }
}

TEST_F(LookTest, TextFieldsAndTheEditorHaveRoundCorners)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(400, 600);
    f.show();
    f.ShowPage(9);
    QApplication::processEvents();
    const QList<QWidget*> fields{f.EditUrl, f.MemoDoc, f.ComboBoxView};
    for (QWidget* field : fields) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->ensurePolished();
        field->resize(qMax(field->width(), 120), qMax(field->height(), 36));
        const QImage image = field->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The corner pixel lies outside a rounded border, the middle of
        // the left edge on it: they differ.
        const QColor corner = image.pixelColor(0, 0);
        const QColor edge = image.pixelColor(0, image.height() / 2);
        EXPECT_NE(corner, edge);
    }
}

TEST_F(LookTest, PageContentKeepsAReadableWidthOnALargeWindow)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(f.PageCode(), 0);
    f.resize(1600, 900);
    f.show();
    QApplication::processEvents();
    const QRect field = f.EditInputPwd->geometry();
    EXPECT_LE(field.width(), kReadableWidth);
    const int left = field.left();
    const int right = f.PageInputPwd->width() - field.right() - 1;
    EXPECT_LE(qAbs(left - right), 2);
    // A small window keeps the margins the page was built with.
    f.resize(379, 564);
    QApplication::processEvents();
    EXPECT_GT(f.EditInputPwd->width(), 379 - 2 * 40);
}

} // namespace
} // namespace quillo::test
