// Development tool: walks the real window through the pages it can reach
// and writes one PNG per page into the folder given as the only argument.
// Run it through scripts/screenshots.sh, which gives it a scratch home.
#include "MainForm.h"

#include "QuData.h"
#include "SqlScripts.h"
#include "Settings.h"
#include "RecordListModel.h"
#include "RecordListView.h"
#include "Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMenu>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

// Answers no question: every dialog counts as cancelled.
class QuietPrompts : public quillo::QuPrompts {
public:
    // Each prompt gives the cancel answer: Confirm and Notice return false and both file questions
    // return an empty name, so no step of the walk waits on a question.
    bool Confirm(QWidget*, const QString&) override { return false; }
    QString OpenFileName(QWidget*, const quillo::QuFileQuestion&) override { return {}; }
    QString SaveFileName(QWidget*, const quillo::QuFileQuestion&) override { return {}; }
    bool Notice(const QString&, const QString&) override { return false; }
};

// Five rounds of processing plus delivery of posted events, so that events posted while earlier
// ones were handled (layouts, deferred repaints) have landed before a picture is taken.
void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

// Renders the widget as it stands after settling and saves it as name.png in out. It prints
// "wrote" or "FAILED" with the path, and the bool is what main adds to its failure count.
bool Shot(QWidget& form, const QDir& out, const QString& name)
{
    Settle();
    const QString file = out.filePath(name + QStringLiteral(".png"));
    const bool saved = form.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

// The window with its popup menu drawn where it stands on the screen.
bool ShotWithMenu(quillo::TMainForm& form, QMenu& menu, const QDir& out, const QString& name)
{
    Settle();
    // The window's grab holds only the window itself and not its top-level popup, so the menu is
    // grabbed separately and painted at its screen position mapped into window coordinates.
    QPixmap picture = form.grab();
    {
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
    // Each seed becomes one record; tags is a comma-separated list whose trailing comma leaves an
    // empty piece that SkipEmptyParts drops, so "work,web," gives the two tags work and web.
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
        // A record whose creation failed has no uuid to flag, lock or tag, so its seed is skipped.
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

} // namespace

// Exits with 2 unless exactly one argument names the output folder, with 1 when any picture failed
// to save, and with 0 otherwise.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillo_screenshots <folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder and any missing parents.
    out.mkpath(QStringLiteral("."));
    quillo::EnsureDocumentsFolder();

    // Each Shot or ShotWithMenu that returns false adds one.
    int failures = 0;
    {
        // The form lives in this block so that it is destroyed before the output path is printed
        // and main returns.
        quillo::TMainForm form(std::make_unique<QuietPrompts>());
        form.DisableLaunchTask();
        form.FormCreate();
        form.show();
        failures += !Shot(form, out, QStringLiteral("00-welcome"));

        form.ButtonStart->click();
        failures += !Shot(form, out, QStringLiteral("01-create-database"));
        form.ButtonInputPwd->click();
        // These records are written straight through the form's data, so the list below is
        // refilled by hand with ListRecords.
        for (const char* text : {"# 购物清单\n牛奶、面包", "# Meeting notes\nMonday 10:00",
                                 "# 旅行计划\n东京 五天"}) {
            quillo::QuRecord record;
            record.doc = QString::fromUtf8(text);
            form.Data().CreateRecord(record);
        }
        form.ListRecords(0, QString());
        failures += !Shot(form, out, QStringLiteral("02-record-list"));

        form.ShowToast(QStringLiteral("msgCreateDbFailed"));
        failures += !Shot(form, out, QStringLiteral("03-toast"));
        // Runs the message timer's handler at once, as if it had fired, so the toast does not
        // carry into the next picture.
        form.TimerMessageTimer();

        form.ShowDrawer();
        failures += !Shot(form, out, QStringLiteral("04-drawer"));
        form.HideDrawer();

        const struct {
            int code;
            const char* name;
        } pages[] = {
            {1, "05-open-database"},     {3, "06-new-file-name"},   {8, "07-record-view"},
            {9, "08-record-edit"},       {10, "09-tags"},           {11, "10-record-lock"},
            {12, "11-database-password"}, {13, "12-notebooks"},     {14, "13-options"},
            {19, "14-sync"},              {22, "15-about"},
        };
        // Each code is shown in turn and pictured under its paired name, so one more page is one
        // more entry in the table.
        for (const auto& page : pages) {
            form.ShowPage(page.code);
            failures += !Shot(form, out, QLatin1String(page.name));
        }
        form.ShowPage(1);
        // Types a password into the page shown just before, then raises a toast for the
        // wrong-password picture.
        form.EditInputPwd->setText(QStringLiteral("wrong"));
        form.ShowToast(QStringLiteral("password-needed"));
        failures += !Shot(form, out, QStringLiteral("16-wrong-password"));

        // A large window keeps its pages to a readable width.
        form.resize(1100, 700);
        form.ShowPage(7);
        failures += !Shot(form, out, QStringLiteral("19-large-list"));
        form.ShowPage(12);
        failures += !Shot(form, out, QStringLiteral("20-large-password"));
        // Returns to the small size used by every other picture.
        form.resize(379, 564);

        // Stock dialogs over the window, in its language and look.
        {
            // The box is its own top-level window, so it is grabbed itself rather than the form;
            // leaving the scope destroys it.
            QMessageBox box(QMessageBox::Question, form.windowTitle(), form.OldVersionText(17),
                            QMessageBox::Ok | QMessageBox::Cancel, &form);
            box.show();
            failures += !Shot(box, out, QStringLiteral("17-question"));
        }
        {
            QFileDialog dialog(&form);
            // The widget-based dialog is forced here because a native one is not a Qt widget that
            // grab could render.
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            dialog.setNameFilter(QStringLiteral("Quillo database (*.qudbx db.qu);;All files (*)"));
            dialog.setDirectory(QFileInfo(quillo::GetDocumentPath(QStringLiteral("db.qu"))).absolutePath());
            dialog.show();
            failures += !Shot(dialog, out, QStringLiteral("18-file-dialog"));
        }
        form.TimerMessageTimer();

        // The record list in each view, its menu, swipe, multiple selection,
        // the search box and the tags page.
        SeedRecords(form.Data());
        form.ShowPage(7);
        const char* const views[] = {"20-view-all", "21-view-visited", "22-view-notes",
                                     "23-view-links", "24-view-favorites", "25-view-tags"};
        // The index is both the view passed to ListRecords and the position of its picture's name
        // in views, so the two must keep the same order and count.
        for (int view = 0; view < 6; ++view) {
            form.ListRecords(view, QString());
            failures += !Shot(form, out, QLatin1String(views[view]));
        }
        form.FilterByTag(QStringLiteral("work"));
        failures += !Shot(form, out, QStringLiteral("26-view-one-tag"));
        // Leaves the tag filter before the plain list is refilled.
        form.toolBackClick();
        form.ListRecords(0, QString());
        // Lets the refilled list lay out its rows before the form is told of a click on row 0.
        Settle();
        quillo::QuRecordListView* list = form.ListViewRecords;
        // Reports a click on row 0's accessory part, which opens the record menu that the next
        // picture draws over the window.
        form.ListViewRecordsItemClickEx(0, quillo::QuRowHit{quillo::QuRowPart::Accessory, -1, {}});
        failures += !ShotWithMenu(form, *form.PopupMenuRecord, out, QStringLiteral("27-record-menu"));
        form.PopupMenuRecord->hide();
        // Shows row 1 as swiped open for one picture; ClearSwipe closes it again before multiple
        // selection starts.
        list->SetSwipedRow(1);
        failures += !Shot(form, out, QStringLiteral("28-swipe-delete"));
        list->ClearSwipe();
        form.ListBoxItemMultiSelClick();
        // Rows 1 and 3 are checked so the picture shows checked and unchecked rows side by side.
        form.RecordListModel->SetChecked(1, true);
        form.RecordListModel->SetChecked(3, true);
        failures += !Shot(form, out, QStringLiteral("29-multiple-selection"));
        // Leaves multiple selection before the search text is typed.
        form.toolBackClick();
        form.SearchBoxRecords->setText(QStringLiteral("o"));
        failures += !Shot(form, out, QStringLiteral("30-search"));
        form.SearchBoxRecords->clear();
        // Makes row 1's record the current one before the tags page is opened for it.
        form.SetCurrentUuid(form.RecordListModel->Row(1).uuid);
        form.ButtonTagClick();
        failures += !Shot(form, out, QStringLiteral("31-tags-page"));
        form.close();
    }
    // The absolute output folder is printed last, after every per-picture line.
    std::printf("%s\n", qPrintable(out.absolutePath()));
    return failures == 0 ? 0 : 1;
}
