// The window's look where a fault shows: the list rows' detail line, the
// recent list's selection, one accent colour for selections, the selected
// notebook row's picture, rounded text
// fields, a readable width on a large window, the whole view title, the font
// size box's step buttons, option rows of one height, icons sharp on a
// doubled screen, list bullets in the note's text colour, links readable on a
// dark note and the selection footer's buttons that look as enabled as they are.
#include "UiTestSupport.h"

#include "ui/note/QuMarkdownView.h"
#include "ui/note/TFormDocOption.h"
#include "ui/widgets/Icons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QStyleOptionViewItem>

#include <cmath>

namespace quillo::test {
namespace {

// The fixture only resets the home folder; each test starts its own window or widget.
class LookTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHome(); }
};

TEST_F(LookTest, TheDetailLineIsSmallerThanTheTitleInPixelsOrPoints)
{
    // One title font sized in pixels and one in points, so both ways DetailFont can scale a font
    // are checked.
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
        // The detail line stays within a quarter of the title. For a 15 pixel title, 15 * 3 / 4 is
        // 11, so the detail must be 11 to 14 pixels.
        EXPECT_GE(detailPixels, titlePixels * 3 / 4);
    }
    // A neutral grey: all three channels are equal and the lightness is above the middle value of
    // 128.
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
    // Makes the started window open this notebook, whose three notes the count check below
    // asserts.
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(400, 600);
    f.show();
    ASSERT_EQ(Child<QuRecordListView>(f, "ListViewRecords")->count(), 3);
    // The style sheet sets its font sizes in pixels; the rows' detail line
    // must not ask Qt for a font in points from them (the test fails on
    // Qt's warning).
    EXPECT_FALSE(Child<QuRecordListView>(f, "ListViewRecords")->grab().isNull());
    // The drawer holds the recent files list; grabbing it paints that list.
    f.ShowDrawer();
    EXPECT_FALSE(Child<QuDrawer>(f, "MultiViewMain")->grab().isNull());
    f.HideDrawer();
}

TEST_F(LookTest, RecentEntriesKeepNoSelection)
{
    const QString kept = InProgramFolder(QStringLiteral("kept.qudbx"));
    const QString gone = InProgramFolder(QStringLiteral("gone.qudbx"));
    const QString other = InProgramFolder(QStringLiteral("other.qudbx"));
    for (const QString& file : {kept, gone, other})
        ASSERT_TRUE(MakeNotebook(file, QString()));
    // Two recent entries besides the notebook the window opens, so the drawer lists one entry that
    // will vanish and one that stays.
    UpdateRecentFiles(other, true);
    UpdateRecentFiles(gone, true);
    WriteLaterRunSettings(kept);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(400, 600);
    f.show();
    // The file is removed after the window has started, so the list still shows its entry.
    ASSERT_TRUE(QFile::remove(gone));

    // Click the vanished entry, then a kept one, with the mouse.
    for (const QString& path : {gone, other}) {
        SCOPED_TRACE(path.toStdString());
        f.ShowDrawer();
        QListWidgetItem* item = nullptr;
        // Finds the entry by the path stored under kRolePath, not by its shown text.
        for (int i = 0; i < Child<QListWidget>(f, "ListBoxRecent")->count(); ++i)
            if (Child<QListWidget>(f, "ListBoxRecent")->item(i)->data(kRolePath).toString() == path)
                item = Child<QListWidget>(f, "ListBoxRecent")->item(i);
        ASSERT_NE(item, nullptr);
        const QPoint at = Child<QListWidget>(f, "ListBoxRecent")->visualItemRect(item).center();
        QWidget* viewport = Child<QListWidget>(f, "ListBoxRecent")->viewport();
        // A press and a release sent straight to the viewport at the entry's centre act as a real
        // mouse click, selection handling included.
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        EXPECT_TRUE(Child<QListWidget>(f, "ListBoxRecent")->selectedItems().isEmpty());
    }
    // The last click was on the other notebook, and that is the path the window ends on.
    EXPECT_EQ(f.UiState().Path, other);
}

TEST_F(LookTest, SelectionsShowTheOneAccentColour)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.show();
    // The accent is the colour of the head toolbar.
    f.ShowPage(QuPageCreateDatabase);
    f.resize(400, 600);
    QApplication::processEvents();
    const QColor accent = Child<QWidget>(f, "ToolBarHead")->grab().toImage().pixelColor(Child<QWidget>(f, "ToolBarHead")->width() / 2, 2);
    // Every item view, line edit and plain text edit in the window must use the accent as its
    // active highlight.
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
        // Polishing applies the style sheet's palette before the colour is read.
        widget->ensurePolished();
        EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Highlight), accent);
    }
}

TEST_F(LookTest, TheSelectedNotebookRowShowsItsPicture)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    // Fills one notebook, so the list has exactly one row to paint.
    f.Sync().Notebooks().FillNotebooks(QStringLiteral(
        "{\"notebooks\":[{\"uuid\":\"AAAAAAAAAAAAAAAAAAAAAA\",\"title\":\"Work\",\"description\":\"Plans\"}]}"));
    f.ShowPage(QuPageNotebooks);
    f.show();
    QApplication::processEvents();
    QListWidget* list = Child<QListWidget>(f, "listNotebooksSel");
    const QModelIndex index = list->model()->index(0, 0);
    // The row is painted unselected, selected in an active window and selected in an inactive one.
    const struct {
        const char* name;
        QStyle::State state;
    } cases[] = {
        {"not selected", QStyle::State_Enabled | QStyle::State_Active},
        {"selected in the active window", QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Active},
        {"selected in an inactive window", QStyle::State_Enabled | QStyle::State_Selected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The option is built by hand the way the view would build it: a 300 by 56 row, with the
        // decoration drawn on the selection too.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.widget = list;
        option.rect = QRect(0, 0, 300, 56);
        option.state = c.state;
        option.decorationSize = list->iconSize();
        option.showDecorationSelected = true;
        option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        // The row is painted over white. The painter lives in its own block, so painting ends
        // before any pixel is read.
        QImage row(option.rect.size(), QImage::Format_ARGB32);
        row.fill(Qt::white);
        {
            QPainter painter(&row);
            list->itemDelegate()->paint(&painter, option, index);
        }
        // The row's own colour beside its text, then the picture's pixels
        // that stand out from it, in the picture's place before the title.
        const QColor ground = row.pixelColor(row.width() - 3, row.height() / 2);
        int standing = 0;
        for (int y = 0; y < row.height(); ++y) {
            // Scans the first 44 columns, where the picture sits. The distance is the sum of the
            // three channel differences, from 0 to 765, and more than 150 counts as standing out.
            for (int x = 0; x < 44; ++x) {
                const QColor pixel = row.pixelColor(x, y);
                const int distance = std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green())
                                     + std::abs(pixel.blue() - ground.blue());
                standing += distance > 150 ? 1 : 0;
            }
        }
        // Tinted into the accent only its antialiased rim stood out.
        EXPECT_GE(standing, 150);
    }
}

TEST_F(LookTest, TextFieldsAndTheEditorHaveRoundCorners)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(400, 600);
    f.show();
    f.ShowPage(QuPageNewRecord);
    QApplication::processEvents();
    // A line edit, the note editor and a combo box must each show a rounded border.
    const QList<QWidget*> fields{Child<QLineEdit>(f, "EditUrl"), Child<QPlainTextEdit>(f, "MemoDoc"), Child<QComboBox>(f, "ComboBoxView")};
    for (QWidget* field : fields) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->ensurePolished();
        // Each field is at least 120 by 36, so its corner has room to curve.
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
    // A fresh window opens on the create database page, which holds the password field measured
    // here.
    ASSERT_EQ(f.CurrentPageCode(), QuPageCreateDatabase);
    f.resize(1600, 900);
    f.show();
    QApplication::processEvents();
    const QRect field = Child<QLineEdit>(f, "EditInputPwd")->geometry();
    // On a wide window the field is capped at kReadableWidth instead of filling the page.
    EXPECT_LE(field.width(), kReadableWidth);
    const int left = field.left();
    // QRect::right is left plus width minus one, hence the extra one. Example: page width 800,
    // field left 200, width 400, right 599, giving a right margin of 800 - 599 - 1 = 200, equal to
    // the left margin.
    const int right = Child<QWidget>(f, "PageInputPwd")->width() - field.right() - 1;
    EXPECT_LE(qAbs(left - right), 2);
    // A small window keeps the margins the page was built with.
    f.resize(379, 564);
    QApplication::processEvents();
    // Wider than 379 less twice 40, that is 299 pixels.
    EXPECT_GT(Child<QLineEdit>(f, "EditInputPwd")->width(), 379 - 2 * 40);
}

TEST_F(LookTest, TheViewTitleFitsBesideTheAddButton)
{
    const QString path = InProgramFolder(QStringLiteral("title.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    // Twelve notes give every view a list to show beneath its title.
    for (int i = 0; i < 12; ++i)
        ASSERT_FALSE(AddNote(path, QString(), QStringLiteral("# note %1").arg(i)).isEmpty());
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(379, 564);
    f.show();
    // Both languages and all six views, each with its own title text.
    for (const QString& language : {QStringLiteral("cn"), QStringLiteral("en")}) {
        f.Translation().SetLanguage(language);
        f.ApplyCaptions();
        for (int view = 0; view < 6; ++view) {
            SCOPED_TRACE(language.toStdString() + " view " + std::to_string(view));
            f.List().ListRecords(view, QString());
            QApplication::processEvents();
            ASSERT_TRUE(Child<QLabel>(f, "LabelView")->isVisible());
            // The whole title shows, its arrow after it, clear of the add button.
            EXPECT_GE(Child<QLabel>(f, "LabelView")->width(), Child<QLabel>(f, "LabelView")->sizeHint().width());
            EXPECT_LE(Child<QLabel>(f, "ImageView")->geometry().right(), Child<QToolButton>(f, "toolView")->width());
            EXPECT_LT(Child<QToolButton>(f, "toolView")->geometry().right(), Child<QToolButton>(f, "toolAdd")->geometry().left());
        }
    }
}

TEST_F(LookTest, TheFontSizeBoxHasBothStepButtons)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    // The translator hands back each key unchanged, so the dialog builds without a translation
    // table.
    TFormDocOption dialog(f.UiState(), [](const QString& key) { return key; }, &f);
    dialog.SetPanelType(false);
    QSpinBox* spin = dialog.SpinBoxDocFontSize;
    spin->ensurePolished();
    spin->resize(260, 34);
    // Built like the spin box's own option, with both steps enabled, so the style reports the
    // rectangles of both buttons.
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    option.frame = true;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    QStyle* style = spin->style();
    const QRect up = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
    const QRect down =
        style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, spin);
    const QRect field =
        style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spin);
    // Each button is at least 16 by 10, lies inside the box, and begins at or right of the edit
    // field's end; the up button sits above the down button.
    for (const QRect& button : {up, down}) {
        EXPECT_GE(button.width(), 16);
        EXPECT_GE(button.height(), 10);
        EXPECT_TRUE(spin->rect().contains(button));
        EXPECT_LE(field.right(), button.left());
    }
    EXPECT_LE(up.bottom(), down.top());
}

TEST_F(LookTest, RowsOfAPageKeepOneHeightWhateverTheirScript)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.resize(379, 564);
    f.show();
    for (const QString& language : {QStringLiteral("cn"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        f.Translation().SetLanguage(language);
        f.ApplyCaptions();
        f.ShowPage(QuPageOptions);
        QApplication::processEvents();
        // The about row's detail is the version, Latin only; the others'
        // are Chinese in the Chinese table.
        ASSERT_FALSE(Child<QuListBoxItem>(f, "ListBoxItemAbout")->Detail().isEmpty());
        for (QuListBoxItem* row : {Child<QuListBoxItem>(f, "ListBoxItemPassword"), Child<QuListBoxItem>(f, "ListBoxItemImport"),
                                   Child<QuListBoxItem>(f, "ListBoxItemExport"), Child<QuListBoxItem>(f, "ListBoxItemMarkdown")}) {
            SCOPED_TRACE(row->objectName().toStdString());
            // Each other option row must match the about row's height in both languages.
            EXPECT_EQ(row->height(), Child<QuListBoxItem>(f, "ListBoxItemAbout")->height());
        }
    }
}

TEST_F(LookTest, IconsHaveSharpPixmapsAtTwiceTheirLargestSize)
{
    // The icon must carry 44 and 128 pixel images, twice the two sizes named below.
    const QIcon logo = MakeIcon(QuIcon::Logo);
    // The about page shows the logo at 64 pixels, the tool bars at 22.
    for (int size : {22, 64})
        EXPECT_TRUE(logo.availableSizes().contains(QSize(2 * size, 2 * size))) << size;
}

TEST_F(LookTest, ListBulletsOfTheRenderedNoteTakeItsTextColour)
{
    QuMarkdownView view;
    view.resize(200, 80);
    // The same colour as the page's bgcolor; the two blank list items leave only their bullets to
    // draw.
    const QColor background(0x41, 0x48, 0x58);
    view.ShowPage(QStringLiteral("<body bgcolor=\"#414858\"><font color=\"#FFFFFF\">"
                                 "<ul><li>&nbsp;</li><li>&nbsp;</li></ul></font></body>"),
                  background, Qt::white);
    const QImage shot = view.viewport()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // White text on the dark page: nothing is drawn darker than the page.
    int lighter = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int lightness = shot.pixelColor(x, y).lightness();
            // No pixel may be darker than the page, with four levels of leeway; a dark bullet
            // would fail here.
            ASSERT_GE(lightness, background.lightness() - 4) << x << "," << y;
            // Counts pixels more than 40 levels lighter than the page; at least one must show that
            // white bullets were drawn.
            lighter += lightness > background.lightness() + 40;
        }
    EXPECT_GT(lighter, 0);
}

TEST_F(LookTest, LinksOfTheRenderedNoteStayReadableOnADarkPage)
{
    // The relative luminance of a colour and the contrast of two colours.
    const auto luminance = [](const QColor& colour) {
        // The sRGB relative luminance: each channel is linearised, then weighted 0.2126, 0.7152
        // and 0.0722.
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    // Two dark pages and a white one, each with white passed as the text colour.
    for (const QColor& background : {QColor(0x41, 0x48, 0x58), QColor(0x1e, 0x1e, 0x1e),
                                     QColor(0xff, 0xff, 0xff)}) {
        SCOPED_TRACE(background.name().toStdString());
        QuMarkdownView view;
        view.resize(300, 60);
        // A run of wide letters gives the link many pixels to measure.
        view.ShowPage(QStringLiteral("<body bgcolor=\"%1\"><a href=\"https://example.org\">"
                                     "MMMMMMMM</a></body>").arg(background.name()),
                      background, Qt::white);
        const QImage shot = view.viewport()->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const double page = luminance(background);
        // The contrast ratio runs from 1, meaning none, to 21. White on black gives (1 + 0.05) /
        // (0 + 0.05) = 21, and the link needs at least 3 against the page somewhere.
        double best = 1.0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const double l = luminance(shot.pixelColor(x, y));
                best = qMax(best, (qMax(l, page) + 0.05) / (qMin(l, page) + 0.05));
            }
        EXPECT_GE(best, 3.0);
    }
}

TEST_F(LookTest, TheSelectionFooterButtonsLookEnabled)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    QList<QImage> icons;
    for (QToolButton* button : {Child<QToolButton>(f, "ButtonAllFavorite"), Child<QToolButton>(f, "ButtonAllUnFavorite"),
                                Child<QToolButton>(f, "ButtonAllDelete")}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Renders each icon at 22 by 22 pixels at a device pixel ratio of one.
        const QImage icon = button->icon().pixmap(QSize(22, 22), 1.0).toImage();
        int darkest = 255;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                // Only nearly opaque pixels count, so the clear ground and faint antialiased edges
                // do not lighten the result.
                if (pixel.alpha() > 200)
                    darkest = qMin(darkest, pixel.lightness());
            }
        // Drawn in the tools' dark colour, not a grey that reads as disabled.
        EXPECT_LT(darkest, 0x80);
        icons << icon;
    }
    // Marking and unmarking show different stars.
    EXPECT_NE(icons[0], icons[1]);
}

} // namespace
} // namespace quillo::test
