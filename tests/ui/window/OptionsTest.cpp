// The options and about pages and the CSV commands, in the real window with
// real notebooks and scripted dialogs.
#include "UiTestSupport.h"

#include "platform/env/IniFile.h"
#include "ui/sync/SyncOverlay.h"

#include "settings/Settings.h"
#include "ui/list/RecordListModel.h"
#include "ui/widgets/QuSwitch.h"
#include "ui/window/AboutScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <sys/stat.h>
#include <sys/resource.h>

namespace quillo::test {
namespace {

// Answers an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A later run of the window on a notebook holding notes.
class OptionsTest : public NotebookWindowTest {
protected:
    void SetUp() override
    {
        // The first note holds double quotes, which the export test checks are doubled in the CSV.
        ASSERT_NO_FATAL_FAILURE(StartOnNotebook(
            QStringLiteral("main.qudbx"), {QStringLiteral("# First\nwith \"quotes\""), QStringLiteral("Second")}));
        ASSERT_EQ(f().UiState().RecordCount, 2);
    }
};

TEST_F(OptionsTest, TheOptionsPageShowsItsRowsInOrderWithTheirTexts)
{
    f().ShowPage(QuPageOptions);
    const struct {
        QuListBoxItem* item;
        const char* text;
        QString detail;
        QCheckBox* accessory;
    } rows[] = {
        {Child<QuListBoxItem>(f(), "ListBoxItemStartup"), "登录时启动", f().Tr(QStringLiteral("StartupDesc")), Child<QCheckBox>(f(), "SwitchStartup")},
        {Child<QuListBoxItem>(f(), "ListBoxItemMarkdown"), "启用 Markdown", QStringLiteral("是否启用 Markdown 文本格式"),
         Child<QCheckBox>(f(), "SwitchMarkdown")},
        {Child<QuListBoxItem>(f(), "ListBoxItemAbout"), "关于", QuAboutScreen::VersionText(), nullptr},
        {Child<QuListBoxItem>(f(), "ListBoxItemPassword"), "密码", QStringLiteral("修改密码"), nullptr},
        {Child<QuListBoxItem>(f(), "ListBoxItemImport"), "导入", QStringLiteral("从CSV文件中导入数据"), nullptr},
        {Child<QuListBoxItem>(f(), "ListBoxItemExport"), "导出", QStringLiteral("导出数据到csv文件"), nullptr},
    };
    // The rows sit in ListBoxOption's vertical layout. indexOf gives each row's position, and each
    // must follow the previous one, so the table's order is the page's order.
    auto* list = qobject_cast<QVBoxLayout*>(Child<QWidget>(f(), "ListBoxOption")->layout());
    ASSERT_NE(list, nullptr);
    int previous = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const int index = list->indexOf(row.item);
        EXPECT_GT(index, previous);
        previous = index;
        EXPECT_EQ(row.item->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(row.item->Detail(), row.detail);
        // Only the startup and Markdown rows have a switch as accessory, and it must be a child of
        // its row.
        EXPECT_EQ(row.item->Accessory(), row.accessory);
        if (row.accessory) {
            EXPECT_EQ(row.accessory->parentWidget(), row.item);
        }
    }
    // The sign-out block comes after every row.
    EXPECT_GT(list->indexOf(Child<QWidget>(f(), "LayoutSignOut")), previous);
    EXPECT_EQ(Child<QPushButton>(f(), "ButtonSignOut")->parentWidget(), Child<QWidget>(f(), "LayoutSignOut"));
    EXPECT_EQ(QuAboutScreen::VersionText(), QStringLiteral("V ") + GetApplicationVersion());
    EXPECT_EQ(Child<QLabel>(f(), "LabelVersion")->text(), QuAboutScreen::VersionText());
}

TEST_F(OptionsTest, TheMarkdownSwitchSetsTheViewOfTheNextRecordAndIsKept)
{
    EXPECT_TRUE(Child<QCheckBox>(f(), "SwitchMarkdown")->isChecked());
    // Markdown starts on, so three clicks turn it off, on and off. DisableMarkdown is the switch's
    // inverse, and toolEdit on the record page shows only while it is on.
    for (const bool on : {false, true, false}) {
        SCOPED_TRACE(on);
        f().ShowPage(QuPageOptions);
        Child<QCheckBox>(f(), "SwitchMarkdown")->click();
        EXPECT_EQ(Child<QCheckBox>(f(), "SwitchMarkdown")->isChecked(), on);
        EXPECT_EQ(f().UiState().DisableMarkdown, !on);
        f().ShowPage(QuPageRecord);
        EXPECT_EQ(!Child<QToolButton>(f(), "toolEdit")->isHidden(), on);
    }
    // FormSaveState writes the state, so the restarted window reads the last value: Markdown off.
    f().FormSaveState();
    w = StartWindow();
    EXPECT_TRUE(f().UiState().DisableMarkdown);
    EXPECT_FALSE(Child<QCheckBox>(f(), "SwitchMarkdown")->isChecked());
}

TEST_F(OptionsTest, TheAboutPageNamesTheVersionAndOpensTheWebsiteAndTheManual)
{
    // RecordingOpener collects the addresses the buttons open, in order.
    RecordingOpener opener;
    f().ShowPage(QuPageAbout);
    EXPECT_EQ(Child<QLabel>(f(), "LabelVersion")->text(), QuAboutScreen::VersionText());
    EXPECT_EQ(Child<QPushButton>(f(), "ButtonHelp")->text(), QStringLiteral("使用手册"));
    EXPECT_EQ(Child<QPushButton>(f(), "ButtonWebsite")->text(), f().Tr(QStringLiteral("Website")));
    EXPECT_TRUE(Child<QPushButton>(f(), "ButtonStart")->isHidden());
    Child<QPushButton>(f(), "ButtonWebsite")->click();
    Child<QPushButton>(f(), "ButtonHelp")->click();
    // The website button opens the text of the "Website" entry and the manual button the "UrlHelp"
    // entry; both must be https addresses.
    EXPECT_EQ(opener.opened, QStringList({f().Tr(QStringLiteral("Website")),
                                          f().Tr(QStringLiteral("UrlHelp"))}));
    for (const QString& address : opener.opened)
        EXPECT_TRUE(address.startsWith(QLatin1String("https://"))) << address.toStdString();
}

TEST_F(OptionsTest, ExportThenImportThroughTheCommands)
{
    const QString csv = InProgramFolder(QStringLiteral("backup.csv"));
    // Cancelled dialogs do nothing.
    w.prompts->saveAnswers = {QString()};
    Child<QuListBoxItem>(f(), "ListBoxItemExport")->click();
    // The command runs as a background task, so WaitIdle lets it finish before the checks.
    f().Tasks().WaitIdle();
    w.prompts->openAnswers = {QString()};
    Child<QuListBoxItem>(f(), "ListBoxItemImport")->click();
    f().Tasks().WaitIdle();
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(csv));

    f().ShowPage(QuPageOptions);
    w.prompts->saveAnswers = {csv};
    Child<QuListBoxItem>(f(), "ListBoxItemExport")->click();
    f().Tasks().WaitIdle();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("ExportSuccess"));
    const QByteArray exported = ReadAll(csv);
    // The header gives the version and the item count, lines end in CRLF, and an inner quote is
    // written twice.
    EXPECT_TRUE(exported.startsWith("quillo,version:18, 2 items\r\n"));
    EXPECT_TRUE(exported.contains("with \"\"quotes\"\""));
    EXPECT_EQ(f().CurrentPageCode(), QuPageOptions);
    // Both file dialogs use the same filter, suffix and starting folder.
    for (const QuFileQuestion& question : {w.prompts->saveQuestions.back(), w.prompts->openQuestions.back()}) {
        EXPECT_EQ(question.filter, QStringLiteral("CSV file (*.csv);;All files (*)"));
        EXPECT_EQ(question.defaultSuffix, QStringLiteral("csv"));
        EXPECT_EQ(question.folder, ProgramFolder());
    }
    // Export may replace a file: the chooser asks.
    EXPECT_TRUE(w.prompts->saveQuestions.back().existingFileText.isEmpty());

    w.prompts->openAnswers = {csv};
    Child<QuListBoxItem>(f(), "ListBoxItemImport")->click();
    f().Tasks().WaitIdle();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("ImportSuccess"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    // The import adds to the notebook rather than replacing it: 2 + 2 = 4, and the new records are
    // marked for sync.
    EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), 4);
    EXPECT_EQ(f().UiState().RecordCount, 4);
    EXPECT_TRUE(f().Data().NeedsSync());

    // A file of another form stores nothing and says so.
    const QString notCsv = InProgramFolder(QStringLiteral("notes.csv"));
    {
        QFile file(notCsv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // No quillo header line, so the import refuses the file.
        file.write("just,some\r\nwords\r\n");
    }
    f().ShowPage(QuPageOptions);
    w.prompts->openAnswers = {notCsv};
    Child<QuListBoxItem>(f(), "ListBoxItemImport")->click();
    f().Tasks().WaitIdle();
    // The failed import stays on the options page and stores nothing; the count stays 4.
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("Failed"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageOptions);
    f().List().ListRecords(QuViewAll, QString());
    EXPECT_EQ(f().UiState().RecordCount, 4);
}

TEST_F(OptionsTest, AnImportInTheOneTagViewKeepsItsTag)
{
    const QString csv = InProgramFolder(QStringLiteral("backup.csv"));
    w.prompts->saveAnswers = {csv};
    Child<QuListBoxItem>(f(), "ListBoxItemExport")->click();
    f().Tasks().WaitIdle();
    ASSERT_EQ(w.prompts->LastToast(), QStringLiteral("ExportSuccess"));
    f().List().ListRecords(QuViewAll, QString());
    // The first listed record gets the tag "work"; the exported file was written before, so its
    // records carry no tag.
    ASSERT_TRUE(f().Data().SetRecordTag(f().List().GetItemUuid(0), QStringLiteral("work"), true));
    const struct {
        const char* tag;
        int count; // the view's records after the import
    } views[] = {
        {"", 3}, // the records without tags: one before, two imported
        {"work", 1},
    };
    // Each import adds two untagged records. The no-tag view grows from 1 to 3 while the work view
    // keeps its one record, and in both cases the list returns to the same tag view.
    for (const auto& view : views) {
        SCOPED_TRACE(view.tag);
        f().List().FilterByTag(QLatin1String(view.tag));
        f().ShowPage(QuPageOptions);
        w.prompts->toastKeys.clear();
        w.prompts->openAnswers = {csv};
        Child<QuListBoxItem>(f(), "ListBoxItemImport")->click();
        f().Tasks().WaitIdle();
        EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("ImportSuccess"));
        EXPECT_EQ(f().CurrentPageCode(), QuPageList);
        EXPECT_EQ(f().UiState().ViewIndex, QuViewTag);
        EXPECT_EQ(f().UiState().TagTitle, QLatin1String(view.tag));
        EXPECT_EQ(f().UiState().RecordCount, view.count);
        EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), view.count);
        // The title is name(count), for example "work(1)"; the empty tag shows the NoTags text.
        const QString name = *view.tag ? QLatin1String(view.tag) : f().Tr(QStringLiteral("NoTags"));
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QStringLiteral("%1(%2)").arg(name).arg(view.count));
    }
}

TEST_F(OptionsTest, AnImportRunsBesideTheWindowWhichShowsItAndRefusesOtherStoreActions)
{
    const QString csv = InProgramFolder(QStringLiteral("backup.csv"));
    w.prompts->saveAnswers = {csv};
    f().ListBoxItemExportClick();
    f().Tasks().WaitIdle();
    ASSERT_EQ(w.prompts->LastToast(), QStringLiteral("ExportSuccess"));
    const QString note = Child<QuRecordListModel>(f(), "RecordListModel")->Row(0).uuid;

    // The window holds the store's lock here, so the import's worker waits
    // for it half-way, with the window free.
    db::ConnectionLockHolder hold(f().Data().DbLock());
    f().ShowPage(QuPageOptions);
    w.prompts->toastKeys.clear();
    w.prompts->openAnswers = {csv};
    Child<QuListBoxItem>(f(), "ListBoxItemImport")->click();
    // The import has started but is blocked on the lock: no toast yet, and the overlay shows the
    // CsvImporting text.
    EXPECT_TRUE(f().StoreJobRunning());
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    EXPECT_FALSE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
    EXPECT_TRUE(Child<QuSpinAnimation>(f(), "FloatAnimationSyncPage")->IsEnabled());
    EXPECT_TRUE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->Text().startsWith(f().Tr(QStringLiteral("CsvImporting")))) << Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->Text().toStdString();
    const struct {
        const char* what;
        std::function<void()> run;
    } actions[] = {
        {"another import", [&] { w.prompts->openAnswers = {csv}; Child<QuListBoxItem>(f(), "ListBoxItemImport")->click(); }},
        {"an export", [&] { w.prompts->saveAnswers = {csv}; Child<QuListBoxItem>(f(), "ListBoxItemExport")->click(); }},
        {"list refresh", [&] { f().ListRecords(QuViewAll, QString()); }},
        {"open record", [&] { f().OpenRecord(note); }},
        {"add", [&] { f().ShowPage(QuPageList); f().toolAddClick(); }},
        {"sync button", [&] { f().toolSyncClick(); }},
    };
    // Each store action is refused with exactly one msgCsvRunning toast while the import waits.
    for (const auto& action : actions) {
        SCOPED_TRACE(action.what);
        w.prompts->toastKeys.clear();
        action.run();
        EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgCsvRunning")});
    }
    EXPECT_EQ(w.prompts->openAnswers.size(), 1u); // the refused import asked for no file
    w.prompts->openAnswers.clear();
    w.prompts->saveAnswers.clear();
    w.prompts->toastKeys.clear();

    // Releasing the lock lets the worker finish. The overlay hides, one ImportSuccess toast
    // appears, and the list holds 4 records.
    hold.Release();
    f().Tasks().WaitIdle();
    EXPECT_FALSE(f().StoreJobRunning());
    EXPECT_TRUE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
    EXPECT_FALSE(Child<QuSpinAnimation>(f(), "FloatAnimationSyncPage")->IsEnabled());
    EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("ImportSuccess")});
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_EQ(f().UiState().RecordCount, 4);
    // The overlay is shared with sync, yet the import leaves IsSyncing false.
    EXPECT_FALSE(f().IsSyncing());
}

TEST_F(OptionsTest, AnImportOfWhatIsNoRegularTextFileWithinTheLimitIsRefusedWithItsMessage)
{
    const QString fifo = InProgramFolder(QStringLiteral("pipe.csv"));
    // A FIFO is not a regular file, so the import refuses it without reading it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = InProgramFolder(QStringLiteral("large.csv"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1 MiB plus one byte, one byte over the 1 MiB limit set below.
        ASSERT_TRUE(file.resize((qint64(1) << 20) + 1));
    }
    const QString binary = InProgramFolder(QStringLiteral("binary.csv"));
    {
        QFile file(binary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 31 bytes: the 28-byte header line and three NUL bytes. The explicit length keeps the
        // NULs, which a plain char* would cut off.
        file.write(QByteArray("quillo,version:18, 1 items\r\n\0\0\0", 31));
    }
    // The import limit is read from the ini in MiB; 1 makes the large file one byte too big.
    ASSERT_TRUE(env::IniWriteInt(GetIniPath(), QStringLiteral("Config"), QStringLiteral("CsvImportLimitMiB"), 1));
    const struct {
        const char* what;
        QString path;
        const char* key;
        QString text;
    } cases[] = {
        {"a FIFO without a writer", fifo, "CsvNotAFile", QStringLiteral("只能导入普通文件！")},
        {"an endless device", QStringLiteral("/dev/urandom"), "CsvNotAFile", QStringLiteral("只能导入普通文件！")},
        {"a file over the limit", large, "CsvTooLarge", QStringLiteral("文件大于 1 MiB，未导入！")},
        {"a binary file", binary, "CsvNotText", QStringLiteral("该文件不是文本文件，未导入！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f().ShowPage(QuPageOptions);
        w.prompts->toastKeys.clear();
        w.prompts->toastTexts.clear();
        w.prompts->openAnswers = {c.path};
        Child<QuListBoxItem>(f(), "ListBoxItemImport")->click();
        f().Tasks().WaitIdle();
        // Each refusal gives exactly one toast, with its own key and its cn text.
        EXPECT_EQ(w.prompts->toastKeys, QStringList{QString::fromLatin1(c.key)});
        EXPECT_EQ(w.prompts->toastTexts, QStringList{c.text});
        EXPECT_EQ(f().CurrentPageCode(), QuPageOptions);
    }
    f().List().ListRecords(QuViewAll, QString());
    // None of the refused files added a record.
    EXPECT_EQ(f().UiState().RecordCount, 2);
}

TEST_F(OptionsTest, AnExportWithADamagedRecordWritesTheOthersAndSaysHowManyWereLeftOut)
{
    // One record's doc is overwritten with a value that cannot be read back; closing the test's
    // connection leaves the file to the export.
    f().Connection().ExecSQL(QStringLiteral("UPDATE records SET doc = 'not-a-stored-form'"
                                               " WHERE uuid = (SELECT uuid FROM records LIMIT 1);"));
    f().Connection().Close();
    const QString csv = InProgramFolder(QStringLiteral("backup.csv"));
    w.prompts->saveAnswers = {csv};
    f().ListBoxItemExportClick();
    f().Tasks().WaitIdle();
    EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("ExportPartial")});
    EXPECT_EQ(w.prompts->toastTexts, QStringList{QStringLiteral("导出数据完成，1 条记录无法读取，未能导出！")});
    // The file's header counts only the record that could be written.
    EXPECT_TRUE(ReadAll(csv).startsWith("quillo,version:18, 1 items\r\n"));
}

// Makes every file write past limit bytes fail for its life (the signal
// that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    // Saves the current RLIMIT_FSIZE and SIGXFSZ handler, ignores the signal and lowers the soft
    // limit only. With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending
    // the process.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        lower.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Restores the limit first, then the handler.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(OptionsTest, AnExportThatCannotBeWrittenFailsAndLeavesAnEarlierFileWhole)
{
    const QString earlier = InProgramFolder(QStringLiteral("earlier.csv"));
    w.prompts->saveAnswers = {earlier};
    f().ListBoxItemExportClick();
    f().Tasks().WaitIdle();
    ASSERT_EQ(w.prompts->LastToast(), QStringLiteral("ExportSuccess"));
    const QByteArray good = ReadAll(earlier);
    ASSERT_GT(good.size(), 100);
    // A 5000-character note makes the next export longer than good.size() + 10 bytes, so the
    // limited write fails before it ends.
    ASSERT_FALSE(AddNote(path, QString(), QString(5000, QLatin1Char('x'))).isEmpty());

    struct Case {
        const char* what;
        QString path;
        bool limitWrites;
    };
    const Case cases[] = {
        {"a folder that does not exist", InProgramFolder(QStringLiteral("missing/x.csv")), false},
        {"a write that fails half-way", earlier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.prompts->toastKeys.clear();
        w.prompts->saveAnswers = {c.path};
        {
            // The limit lasts only through the export and its wait, so the checks after it run
            // without it.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limitWrites)
                limit = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(good.size() + 10));
            f().ListBoxItemExportClick();
            f().Tasks().WaitIdle();
        }
        EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("Failed")});
        // In both cases earlier.csv keeps its earlier bytes.
        EXPECT_EQ(ReadAll(earlier), good);
    }
    // The missing folder is not created by the failed export.
    EXPECT_FALSE(QFileInfo::exists(InProgramFolder(QStringLiteral("missing"))));
    const QStringList left = QDir(ProgramFolder()).entryList(QDir::Files);
    // The only file whose name contains "earlier" is earlier.csv itself; the failed write leaves
    // no other such file beside it.
    EXPECT_EQ(left.filter(QStringLiteral("earlier")), QStringList{QStringLiteral("earlier.csv")});
}

TEST(NoticeBoxTest, ShowsItsTextAsPlainTextAboveTheWindowAndAnswersOkOrCancel)
{
    // The offscreen platform has no window manager to pass a box's size to.
    AllowQtWarning offscreen(QStringLiteral("does not support propagateSizeHints"));
    // The same box is answered once with Ok and once with Cancel.
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        QString shownText;
        bool plain = false;
        bool onTop = false;
        bool hasParent = true;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool windowLook = false;
        // Notice blocks while its modal box is open. The zero-delay timer reads the box's
        // properties, then clicks the chosen button to end it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            plain = box->textFormat() == Qt::PlainText;
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            hasParent = box->parentWidget() != nullptr;
            icon = box->icon();
            buttons = box->standardButtons();
            // The window's look: its style sheet, buttons without icons.
            windowLook = !box->styleSheet().isEmpty() &&
                         box->button(QMessageBox::Ok)->icon().isNull() &&
                         box->button(QMessageBox::Cancel)->icon().isNull();
            box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        QuQtPrompts prompts;
        // The markup and CRLFs must come back unchanged, which plain-text format ensures.
        const QString text = QStringLiteral("<a href=\"x\">News</a>\r\n\r\n\r\nmore");
        // Notice answers true for Ok and false for Cancel.
        EXPECT_EQ(prompts.Notice(QStringLiteral("Caption"), text), ok);
        EXPECT_EQ(shownText, text);
        EXPECT_TRUE(plain);
        EXPECT_TRUE(onTop);
        EXPECT_FALSE(hasParent);
        EXPECT_EQ(icon, QMessageBox::Information);
        EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_TRUE(windowLook);
    }
}

} // namespace
} // namespace quillo::test
