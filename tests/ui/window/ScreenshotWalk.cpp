// Development tool: walks the real window through the pages it can reach
// and writes one PNG per page into the folder given as the only argument.
// Run it through scripts/screenshots.sh, which gives it a scratch home.
#include "ui/desktop/DesktopPlatform.h"
#include "ui/window/MainForm.h"

#include "platform/db/ConnectionLock.h"
#include "settings/Settings.h"
#include "store/QuData.h"
#include "store/SqlScripts.h"
#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/list/TagsScreen.h"
#include "ui/note/TFormDocOption.h"
#include "ui/sync/SyncOverlay.h"
#include "ui/widgets/ListBoxItem.h"
#include "ui/widgets/Widgets.h"

#include <QApplication>
#include <utility>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMenu>
#include <QPainter>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QCursor>
#include <QScreen>

#include <algorithm>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Answers no question: every dialog counts as cancelled. A notice box is
// shown and handed to noticeShot first, when that is set.
class QuietPrompts : public quillo::QuPrompts {
public:
    // When set, receives each notice box while it is on screen, before the box is destroyed.
    std::function<void(QWidget&)> noticeShot;
    // The answer of the next confirmation only.
    bool confirmAnswer = false;
    // std::exchange hands out the stored answer and resets it to false, so a true answer covers
    // one confirmation only.
    bool Confirm(QWidget*, const QString&) override { return std::exchange(confirmAnswer, false); }
    // Every open-file question is answered with an empty name, as if cancelled.
    QString OpenFileName(QWidget*, const quillo::QuFileQuestion&) override { return {}; }
    // The one file name the next save question is answered with.
    QString saveAnswer;
    // Like Confirm: the stored name is returned once and then cleared, so a later save question
    // gets an empty name.
    QString SaveFileName(QWidget*, const quillo::QuFileQuestion&) override { return std::exchange(saveAnswer, {}); }
    // The box exists only inside this call; the unique_ptr deletes it on return. The call always
    // answers false.
    bool Notice(const QString& caption, const QString& text) override
    {
        if (noticeShot) {
            const std::unique_ptr<QMessageBox> box = quillo::MakeNoticeBox(caption, text);
            box->show();
            noticeShot(*box);
        }
        return false;
    }
};

// Several rounds of processing and posted-event delivery, so that events queued while others are
// handled are delivered before a picture is taken.
void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

// Lets the running animations move on for a while.
void Run(int milliseconds)
{
    // Each processEvents call waits at most 10 ms, so the loop checks the elapsed time often and
    // ends close to the asked duration.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Writes <name>.png into out and prints the result. The return value is negated and added to the
// failure count by every caller.
bool Shot(QWidget& form, const QDir& out, const QString& name)
{
    Settle();
    const QString file = out.filePath(name + QStringLiteral(".png"));
    const bool saved = form.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

// The window with its popup menu drawn where it stands on the screen.
// Brings a window that the first run's slide docked behind the screen's top
// edge out, as the pointer on its strip does, so that a menu opened next
// opens beside it; gives up after a few seconds (the shot then shows it).
void RollOutUnderThePointer(quillo::TMainForm& form)
{
    // The pointer goes one pixel below the screen's top edge, at the window's centre column
    // clamped into the screen. The loop then waits until the window is rolled out and its top is
    // on screen, or until 5000 ms have passed.
    const QRect screen = form.screen()->geometry();
    QCursor::setPos(std::clamp(form.frameGeometry().center().x(), screen.left(), screen.right()),
                    screen.top() + 1);
    QElapsedTimer waited;
    waited.start();
    while ((form.Shell().RolledIn() || form.frameGeometry().top() < screen.top()) && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle();
}

// The popup menu is its own top-level window, so form.grab() leaves it out. Its picture is painted
// over the form's at the menu's position mapped into form coordinates.
bool ShotWithMenu(quillo::TMainForm& form, QMenu& menu, const QDir& out, const QString& name)
{
    Settle();
    QPixmap picture = form.grab();
    {
        // The painter lives in its own block, so it finishes drawing before the pixmap is saved.
        QPainter painter(&picture);
        painter.drawPixmap(form.mapFromGlobal(menu.pos()), menu.grab());
    }
    const QString file = out.filePath(name + QStringLiteral(".png"));
    const bool saved = picture.save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

// Records of every kind for the list's pictures: links, favourites, locked
// records and tags.
void SeedRecords(quillo::QuData& data)
{
    // Tags are comma-separated with a trailing comma. SkipEmptyParts drops the empty piece, and an
    // empty string gives no tags at all.
    struct Seed {
        const char* doc;
        const char* url;
        bool favorite;
        bool locked;
        const char* tags;
    } seeds[] = {
        {"# 银行账户\n网上银行", "https://bank.example.com", true, true, "财务,"},
        {"# Mail login", "https://mail.example.com", false, false, "work,web,"},
        {"# Recipe: pancakes\nflour, eggs, milk", "", true, false, "home,"},
        {"# 密码备忘", "", false, true, ""},
        {"# Project ideas\n- a garden planner", "", false, false, "work,ideas,"},
        {"# News site", "https://news.example.org", true, false, ""},
    };
    for (const Seed& seed : seeds) {
        quillo::QuRecord record;
        record.doc = QString::fromUtf8(seed.doc);
        record.url = QString::fromUtf8(seed.url);
        // A record that fails to create is skipped, so no favourite, lock or tag call is made for
        // it.
        if (data.CreateRecord(record) != quillo::QuResultDone)
            continue;
        if (seed.favorite)
            data.SetFavorite(true, record.uuid);
        if (seed.locked)
            data.SetRecordLock(record.uuid, QString(), QStringLiteral("pw"), QString());
        for (const QString& tag : QString::fromUtf8(seed.tags).split(QLatin1Char(','), Qt::SkipEmptyParts))
            data.SetRecordTag(record.uuid, tag, true);
    }
}

// The note page: the rendered view in every colour scheme, the editor with
// its menu, and the appearance dialog. Returns the number of failed shots.
int NotePageShots(quillo::TMainForm& form, const QDir& out)
{
    // Counts shots that failed. Each failed Shot adds one.
    int failures = 0;
    // Runs the message timer's handler once before the note shots, as the walk also does after its
    // toast shot.
    form.TimerMessageTimer();
    quillo::QuRecord record;
    record.doc = QString::fromUtf8(
        "# 周末计划 Weekend plan\n\n"
        "周六上午去图书馆还书，下午和朋友在公园里野餐，记得带上水果、三明治和一块大的野餐垫。"
        "A long line in English that has to wrap at the edge of the window without being cut off.\n\n"
        "- **买菜** groceries\n- *洗车* wash the car\n- `git pull` before leaving\n\n"
        "> 引用：慢慢来，比较快。\n\n"
        "Link: [example](https://example.org/a/very/long/address/that/keeps/going/and/going)\n");
    record.url = QStringLiteral("https://mail.example.org/login?next=%2Finbox&lang=zh-CN");
    record.url_account = QStringLiteral("zhang.san@example.org");
    record.url_password = QStringLiteral("correct horse battery");
    // Without the record none of the note shots can be taken, so this counts as one failure.
    if (form.Data().CreateRecord(record) != quillo::QuResultDone)
        return 1;
    form.List().ListRecords(quillo::QuViewAll, QString());
    const char* schemes[] = {"custom", "white", "black", "green", "blue", "yellow", "pink", "grey"};
    form.UiState().DocBkColor = 0xFF1E1E1Eu;
    form.UiState().DocFontColor = 0xFFE0C080u;
    // Projects 1 to 8 map through project % 8 to scheme indexes 1 to 7 and then 0. The last pass
    // therefore writes "40-note-view-0-custom".
    for (int project = 1; project <= 8; ++project) {
        form.Note().SetDocUiProject(project % 8);
        form.OpenRecord(record.uuid);
        failures += !Shot(form, out, QStringLiteral("40-note-view-%1-%2").arg(project % 8).arg(QLatin1String(schemes[project % 8])));
        // Back returns to the list after each shot, so the next OpenRecord starts from the same
        // page.
        form.toolBackClick();
    }
    form.Note().SetDocUiProject(1);
    form.OpenRecord(record.uuid);
    form.Note().ButtonEditClick();
    failures += !Shot(form, out, QStringLiteral("41-note-editor"));
    // The editor stays open and only the scheme changes, to index 2 ("black" in the names list).
    // Scheme 1 is restored afterwards.
    form.Note().SetDocUiProject(2);
    failures += !Shot(form, out, QStringLiteral("42-note-editor-black"));
    form.Note().SetDocUiProject(1);

    auto* memo = form.Note().findChild<QPlainTextEdit*>(QStringLiteral("MemoDoc"));
    auto* menu = form.Note().findChild<QMenu*>(QStringLiteral("PopupMenuDoc"));
    auto* schemesMenu = form.Note().findChild<QMenu*>(QStringLiteral("MenuItemUi"));
    // Selects from the start to the end of the first word, so the menu below is opened over a
    // selection.
    memo->moveCursor(QTextCursor::Start);
    memo->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    // Called before popup, as the menu's own pop-up handler, so the menu's items are set up before
    // it is shown.
    form.Note().PopupMenuDocPopup();
    menu->popup(form.mapToGlobal(QPoint(60, 120)));
    // Both menus are shot on their own, since they are separate windows from the form.
    failures += !Shot(*menu, out, QStringLiteral("43-note-menu"));
    schemesMenu->popup(form.mapToGlobal(QPoint(120, 160)));
    failures += !Shot(*schemesMenu, out, QStringLiteral("44-note-menu-schemes"));
    schemesMenu->close();
    menu->close();

    // One dialog per panel, colours then font size. Each lives on the stack for one pass and is
    // destroyed before the next.
    for (bool colours : {true, false}) {
        quillo::TFormDocOption dialog(form.UiState(), [&form](const QString& key) { return form.Tr(key); }, &form);
        dialog.SetPanelType(colours);
        dialog.show();
        failures += !Shot(dialog, out, colours ? QStringLiteral("45-appearance-colours")
                                               : QStringLiteral("46-appearance-font-size"));
        dialog.hide();
    }
    // Leaves the note page for the list before returning to main.
    form.toolBackClick();
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    // The application is built before the argument check, ahead of every widget, and passed to
    // KeepWindowSizeHintsSane.
    QApplication app(argc, argv);
    // As the program does: size hints a window manager reads sanely.
    quillo::KeepWindowSizeHintsSane(app);
    // Exactly one argument, the output folder, is accepted. Anything else prints usage and exits
    // with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillo_screenshots <folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder, with any missing parents.
    out.mkpath(QStringLiteral("."));
    quillo::EnsureDocumentsFolder();

    int failures = 0;
    {
        // The form takes the owning pointer. The reference is kept to set answers and the notice
        // hook later, and is used only inside the form's scope.
        auto quiet = std::make_unique<QuietPrompts>();
        QuietPrompts& prompts = *quiet;
        quillo::TMainForm form(std::move(quiet));
        // Called before FormCreate, ahead of the window's own setup.
        form.DisableLaunchTask();
        form.FormCreate();
        form.show();
        failures += !Shot(form, out, QStringLiteral("00-welcome"));

        // The start button leads to the create page, and the password button goes on from there.
        // The records below are then written straight into the store and listed.
        form.findChild<QPushButton*>(QStringLiteral("ButtonStart"))->click();
        failures += !Shot(form, out, QStringLiteral("01-create-database"));
        form.findChild<QPushButton*>(QStringLiteral("ButtonInputPwd"))->click();
        for (const char* text : {"# 购物清单\n牛奶、面包", "# Meeting notes\nMonday 10:00",
                                 "# 旅行计划\n东京 五天"}) {
            quillo::QuRecord record;
            record.doc = QString::fromUtf8(text);
            form.Data().CreateRecord(record);
        }
        form.List().ListRecords(quillo::QuViewAll, QString());
        failures += !Shot(form, out, QStringLiteral("02-record-list"));

        form.ShowToast(QStringLiteral("msgCreateDbFailed"));
        failures += !Shot(form, out, QStringLiteral("03-toast"));
        form.TimerMessageTimer();

        form.ShowDrawer();
        failures += !Shot(form, out, QStringLiteral("04-drawer"));
        form.HideDrawer();

        // Each page is shown by code and shot in table order, with no data entered into it.
        const struct {
            int code;
            const char* name;
        } pages[] = {
            {quillo::QuPageOpenDatabase, "05-open-database"},
            {quillo::QuPageNewFileName, "06-new-file-name"},
            {quillo::QuPageRecord, "07-record-view"},
            {quillo::QuPageNewRecord, "08-record-edit"},
            {quillo::QuPageTags, "09-tags"},
            {quillo::QuPageLockPassword, "10-record-lock"},
            {quillo::QuPageDatabasePassword, "11-database-password"},
            {quillo::QuPageNotebooks, "12-notebooks"},
            {quillo::QuPageOptions, "13-options"},
            {quillo::QuPageSync, "14-sync"},
            {quillo::QuPageAbout, "15-about"},
        };
        for (const auto& page : pages) {
            form.ShowPage(page.code);
            failures += !Shot(form, out, QLatin1String(page.name));
        }
        // Types a password and shows the password-needed toast over the open-database page.
        form.ShowPage(quillo::QuPageOpenDatabase);
        form.findChild<QLineEdit*>(QStringLiteral("EditInputPwd"))->setText(QStringLiteral("wrong"));
        form.ShowToast(QStringLiteral("password-needed"));
        failures += !Shot(form, out, QStringLiteral("16-wrong-password"));

        // A large window keeps its pages to a readable width.
        form.resize(1100, 700);
        form.ShowPage(quillo::QuPageList);
        failures += !Shot(form, out, QStringLiteral("19-large-list"));
        form.ShowPage(quillo::QuPageDatabasePassword);
        failures += !Shot(form, out, QStringLiteral("20-large-password"));
        // Returns the window to its small size before the dialog shots.
        form.resize(379, 564);

        // Stock dialogs over the window, in its language and look.
        {
            QMessageBox box(QMessageBox::Question, form.windowTitle(), form.OldVersionText(17),
                            QMessageBox::Ok | QMessageBox::Cancel, &form);
            box.show();
            failures += !Shot(box, out, QStringLiteral("17-question"));
        }
        {
            // A native dialog is not drawn by Qt's widgets, so grab could not picture it. The Qt
            // dialog is forced instead.
            QFileDialog dialog(&form);
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            dialog.setNameFilter(QStringLiteral("Quillo database (*.qudbx db.qu);;All files (*)"));
            dialog.setDirectory(QFileInfo(quillo::GetDocumentPath(QStringLiteral("db.qu"))).absolutePath());
            dialog.show();
            failures += !Shot(dialog, out, QStringLiteral("18-file-dialog"));
        }
        // Runs the message timer's handler after the dialog shots, before the list walk below.
        form.TimerMessageTimer();

        // The record list in each view, its menu, swipe, multiple selection,
        // the search box and the tags page.
        SeedRecords(form.Data());
        form.ShowPage(quillo::QuPageList);
        const char* const views[] = {"20-view-all", "21-view-visited", "22-view-notes",
                                     "23-view-links", "24-view-favorites", "25-view-tags"};
        // Passes view codes 0 to 5, in the same order as the names in views.
        for (int view = 0; view < 6; ++view) {
            form.List().ListRecords(view, QString());
            failures += !Shot(form, out, QLatin1String(views[view]));
        }
        form.List().FilterByTag(QStringLiteral("work"));
        failures += !Shot(form, out, QStringLiteral("26-view-one-tag"));
        // Back leaves the one-tag view, and the next call lists all records again.
        form.toolBackClick();
        form.List().ListRecords(quillo::QuViewAll, QString());
        Settle();
        auto* list = form.findChild<quillo::QuRecordListView*>(QStringLiteral("ListViewRecords"));
        auto* model = form.findChild<quillo::QuRecordListModel*>(QStringLiteral("RecordListModel"));
        auto* search = form.findChild<QLineEdit*>(QStringLiteral("SearchBoxRecords"));
        auto* recordMenu = form.findChild<QMenu*>(QStringLiteral("PopupMenuRecord"));
        // Brings the window fully on screen first, so the record menu opens beside it.
        RollOutUnderThePointer(form);
        // A click on row 0's accessory part is what opens PopupMenuRecord here.
        form.List().ListViewRecordsItemClickEx(0, quillo::QuRowHit{quillo::QuRowPart::Accessory, -1, {}});
        failures += !ShotWithMenu(form, *recordMenu, out, QStringLiteral("27-record-menu"));
        // The menu by itself: on the first run the window has slid behind the
        // screen's top edge, where the menu cannot follow it.
        failures += !Shot(*recordMenu, out, QStringLiteral("27-record-menu-items"));
        recordMenu->hide();
        // Row 1 is drawn swiped, then cleared before multiple selection starts.
        list->SetSwipedRow(1);
        failures += !Shot(form, out, QStringLiteral("28-swipe-delete"));
        list->ClearSwipe();
        // Enters multiple selection and checks rows 1 and 3. Back then leaves the selection again.
        form.List().ListBoxItemMultiSelClick();
        model->SetChecked(1, true);
        model->SetChecked(3, true);
        failures += !Shot(form, out, QStringLiteral("29-multiple-selection"));
        form.toolBackClick();
        search->setText(QStringLiteral("o"));
        failures += !Shot(form, out, QStringLiteral("30-search"));
        search->clear();
        // Makes row 1's record current, so the tags button opens the tags page for that record.
        form.SetCurrentUuid(model->Row(1).uuid);
        form.Tags().ButtonTagClick();
        failures += !Shot(form, out, QStringLiteral("31-tags-page"));
        failures += NotePageShots(form, out);

        // The account, notebook and sync pages, without reaching a server.
        form.TimerMessageTimer();
        // The false layout shows the account and password fields filled in. The true layout shows
        // the code picture drawn below.
        form.Sync().ShowLoginLayout(false);
        form.ShowPage(quillo::QuPageSync);
        form.findChild<QLineEdit*>(QStringLiteral("EditSyncAccount"))->setText(QStringLiteral("me@example.org"));
        form.findChild<QLineEdit*>(QStringLiteral("EditSyncPassword"))->setText(QStringLiteral("secret"));
        failures += !Shot(form, out, QStringLiteral("32-sync-account-login"));
        form.Sync().ShowLoginLayout(true);
        QImage code(200, 200, QImage::Format_RGB32);
        code.fill(Qt::white);
        // Blocks are 10 by 10 pixels, so the picture has 20 by 20 blocks. A block is black when
        // (7·bx + 3·by) % 5 < 2: block (0,0) gives 0 and is black, (1,0) gives 2 and is white, and
        // (1,1) gives 0 and is black.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (((x / 10) * 7 + (y / 10) * 3) % 5 < 2)
                    code.setPixel(x, y, qRgb(0, 0, 0));
        form.findChild<QLabel*>(QStringLiteral("ImageQrcode"))->setPixmap(QPixmap::fromImage(code));
        failures += !Shot(form, out, QStringLiteral("33-sync-wechat-login"));
        form.Sync().ShowLoginLayout(false);
        // Two notebooks given as JSON text. The second description contains <b> markup, so the
        // list's handling of markup appears in the shot.
        form.Sync().Notebooks().FillNotebooks(QString::fromUtf8(
            "{\"notebooks\":[{\"uuid\":\"AAAAAAAAAAAAAAAAAAAAAA\",\"title\":\"工作笔记\",\"description\":\"会议与计划\"},"
            "{\"uuid\":\"BBBBBBBBBBBBBBBBBBBBBB\",\"title\":\"Personal\",\"description\":\"Recipes, travel and <b>links</b>\"}]}"));
        form.ShowPage(quillo::QuPageNotebooks);
        failures += !Shot(form, out, QStringLiteral("34-notebooks-list"));
        // A sync running from the notebook page, then the list with the dot.
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->show();
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->raise();
        form.AnimateSync(true);
        Run(300);
        failures += !Shot(form, out, QStringLiteral("35-sync-running-overlay"));
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->hide();
        form.ShowPage(quillo::QuPageList);
        // Marks the store unsynced and updates the dot, so the list's sync button carries it in
        // the next two shots.
        form.Data().MarkUnsynced();
        form.UpdateSyncDot();
        Run(300);
        failures += !Shot(form, out, QStringLiteral("36-sync-running-button"));
        form.AnimateSync(false);
        failures += !Shot(form, out, QStringLiteral("37-needs-sync-dot"));
        // A CSV export on its worker, held half-way by the store's lock.
        {
            // While this holder keeps the store's lock, the export worker cannot finish, so the
            // shot catches it running. Release lets it end, WaitIdle waits for that, and the
            // written file is then removed.
            quillo::db::ConnectionLockHolder hold(form.Data().DbLock());
            form.ShowPage(quillo::QuPageOptions);
            // The next save question is answered with this path, and only that one.
            prompts.saveAnswer = out.filePath(QStringLiteral("walk-export.csv"));
            form.findChild<quillo::QuListBoxItem*>(QStringLiteral("ListBoxItemExport"))->click();
            Run(300);
            failures += !Shot(form, out, QStringLiteral("38-csv-export-running"));
            hold.Release();
            form.Tasks().WaitIdle();
            QFile::remove(out.filePath(QStringLiteral("walk-export.csv")));
        }
        // A delete of the checked rows on its worker, held by the store's lock.
        {
            // Hides the message area so the export's message does not appear in the delete shots.
            form.findChild<QWidget*>(QStringLiteral("LayoutMessage"))->hide();
            form.ShowPage(quillo::QuPageList);
            form.List().ListBoxItemMultiSelClick();
            model->SetChecked(0, true);
            model->SetChecked(2, true);
            // The lock is taken after the rows are checked and before the delete starts, so the
            // delete worker is held while the shot is taken.
            quillo::db::ConnectionLockHolder hold(form.Data().DbLock());
            // Answers yes to the delete's confirmation only. Confirm resets the answer right
            // after.
            prompts.confirmAnswer = true;
            form.List().ButtonAllDeleteClick();
            Run(300);
            failures += !Shot(form, out, QStringLiteral("39-delete-running"));
            hold.Release();
            form.Tasks().WaitIdle();
            Settle();
            // Back leaves multiple selection once the delete has finished.
            form.toolBackClick();
        }
        // What a quit shows while it ends a job, and a sync's toast that
        // names what it left out.
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->SetText(form.Tr(QStringLiteral("msgSaving")));
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->show();
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->raise();
        Run(300);
        failures += !Shot(form, out, QStringLiteral("39-quit-saving"));
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->SetText(QString());
        form.findChild<quillo::QuSyncOverlay*>(QStringLiteral("LayoutSyncFlag"))->hide();
        // The toast's text is two translated lines: the first fills in 3, the second fills in a
        // title and 2.
        form.ShowToastText(QStringLiteral("SyncTooLarge"),
                           form.Tr(QStringLiteral("SyncNotStored")).arg(3) + QLatin1Char('\n') +
                               form.Tr(QStringLiteral("SyncTooLarge"))
                                   .arg(QStringLiteral("A very long note about the whole summer holiday"),
                                        QStringLiteral("2")));
        Settle();
        failures += !Shot(form, out, QStringLiteral("39-sync-toast"));

        // The options and about pages and the launch notice in both languages,
        // as a window started in each would show them: the export's toast is
        // put away and the notebook header is written in that language.
        form.findChild<QWidget*>(QStringLiteral("LayoutMessage"))->hide();
        // The hook captures language by reference, so it names the right file only during
        // ShowNotice in this pass. It is cleared afterwards so no later notice uses it.
        for (const QString& language : {QStringLiteral("cn"), QStringLiteral("en")}) {
            form.Translation().SetLanguage(language);
            form.ApplyCaptions();
            form.ShowDatabaseHeader(QFileInfo(form.UiState().Path).fileName());
            form.ShowPage(quillo::QuPageOptions);
            failures += !Shot(form, out, QStringLiteral("50-options-") + language);
            form.ShowPage(quillo::QuPageAbout);
            failures += !Shot(form, out, QStringLiteral("51-about-") + language);
            prompts.noticeShot = [&](QWidget& box) {
                failures += !Shot(box, out, QStringLiteral("52-notice-") + language);
            };
            form.ShowNotice(QString::fromUtf8("Quillo 2.0 新版本已发布 <b>now</b>"),
                            QStringLiteral("https://example.org/news"));
            prompts.noticeShot = nullptr;
        }
        // TranslateUi runs before the window is closed.
        form.TranslateUi();
        form.close();
    }
    // Prints the output folder's absolute path. The exit code is 1 when any shot failed.
    std::printf("%s\n", qPrintable(out.absolutePath()));
    return failures == 0 ? 0 : 1;
}
