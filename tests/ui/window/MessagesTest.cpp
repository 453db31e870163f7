// Translation lookups, the captions, the toast, the store and server codes' toasts and
// the confirmation codes.
#include "UiTestSupport.h"

#include "ui/widgets/ListBoxItem.h"
#include "ui/widgets/Widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace quillo::test {
namespace {

// Lines go through AddLanguage one by one: a line starting with "#" is skipped, a line without "="
// or with nothing before it adds no entry, and the text before the first "=" is the key, trailing
// blank included. A literal "\n" in a value becomes a line break. Keys are compared without letter
// case, so "Aesc" repeats "aesc" and only the first value is kept.
TEST(TranslationTest, LookupIgnoresLetterCaseAndTheFirstEntryWins)
{
    QuTranslation table;
    table.AddLanguage(QStringLiteral("cn"),
                      QStringLiteral("# comment\naesc=first\nAesc=second\nSync to =with blank\n"
                                     "Sync to=without\nmulti=one\\ntwo\nbroken line\n=no key\n"));
    table.SetLanguage(QStringLiteral("cn"));
    EXPECT_EQ(table.Lookup(QStringLiteral("aesc")), QStringLiteral("first"));
    EXPECT_EQ(table.Lookup(QStringLiteral("AESC")), QStringLiteral("first"));
    EXPECT_EQ(table.Lookup(QStringLiteral("Aesc")), QStringLiteral("first"));
    EXPECT_EQ(table.Lookup(QStringLiteral("Sync to ")), QStringLiteral("with blank"));
    EXPECT_EQ(table.Lookup(QStringLiteral("Sync to")), QStringLiteral("without"));
    EXPECT_EQ(table.Lookup(QStringLiteral("multi")), QStringLiteral("one\ntwo"));
    // An empty key answers an empty string, the same as a key the list does not hold.
    EXPECT_EQ(table.Lookup(QString()), QString());
    EXPECT_EQ(table.Lookup(QStringLiteral("missing")), QString());
    EXPECT_EQ(table.Lookup(QStringLiteral("broken line")), QString());
    // Four keys: "aesc", "Sync to ", "Sync to" and "multi". The second spelling of aesc, the
    // comment, "broken line" and "=no key" add none.
    EXPECT_EQ(table.Keys(QStringLiteral("cn")).size(), 4);
    // A language without a list answers nothing.
    table.SetLanguage(QStringLiteral("zh"));
    EXPECT_EQ(table.Lookup(QStringLiteral("aesc")), QString());
    // A caption without an entry keeps its key.
    EXPECT_EQ(table.Caption(QStringLiteral("aesc")), QStringLiteral("aesc"));
    // Caption looks keys up the same case-insensitive way, so "AESC" finds "first". "Import" has
    // no entry in this table and comes back exactly as passed.
    table.SetLanguage(QStringLiteral("cn"));
    EXPECT_EQ(table.Caption(QStringLiteral("AESC")), QStringLiteral("first"));
    EXPECT_EQ(table.Caption(QStringLiteral("Import")), QStringLiteral("Import"));
}

// The tests reach the window through f() and the scripted prompts through w.prompts, both given by
// TranslatedWindowTest.
class MessagesTest : public TranslatedWindowTest {};

TEST_F(MessagesTest, TheBuiltInTablesHoldTheirTexts)
{
    // The window starts in cn, so the first pass below reads the cn list.
    EXPECT_EQ(f().Translation().Language(), QStringLiteral("cn"));
    // The cn list has an entry for every key of the window; keys that differ
    // only in letter case ("aesc" and "Aesc") count once; the account pages
    // add "account-unlogined" and "Cancel", links the desktop cannot open
    // "msgCannotOpenUrl", a damaged notebook "msgDatabaseDamaged", the CSV
    // commands their seven messages, a quit that ends a running job its
    // three, a note that cannot be stored five, the refusals of texts and
    // tags the store cannot keep "msgTextNotKept" and "msgTagListFull", a
    // sync the two that tell what it left out, the delete of many records
    // its two.
    EXPECT_EQ(f().Translation().Keys(QStringLiteral("cn")).size(), 221);
    // Each row is one key with its expected cn and en text. A null en means the en list has no
    // entry, so Tr gives an empty string there.
    struct Row {
        const char* key;
        const char* cn;
        const char* en;
    } rows[] = {
        {"msgPasswordEmpty", "密码不能为空！", "The password should not be empty !"},
        {"msgPasswordLong", "输入的密码太长！", "The input is too long !"},
        {"msgPasswordDifferent", "新输入的密码不一致！", "The password and confirm should be same !"},
        {"msgChangePasswordSuccess", "修改密码成功！", "Change password successfully !"},
        {"password-needed", "需要输入正确的密码！", "The correct password is needed."},
        {"msgSameFile", "该文件名已被占用，请重新命名！",
         "The file name has been existed ,please rename it ."},
        {"msgDeleteRecord", "您确定要删除这条记录？", "Are you sure  to delete this item ?"},
        {"msgSyncing", "正在同步，请稍候！", "Please do it after syncing..."},
        {"msgSaving", "正在保存...", "Saving..."},
        {"msgCsvImportStopped", "程序退出时导入被中止，未导入任何数据。",
         "The import was stopped when the program ended; nothing was imported."},
        {"msgCsvExportStopped", "程序退出时导出被中止，未写入文件。",
         "The export was stopped when the program ended; no file was written."},
        {"msgDeleteRunning", "正在删除记录，请稍候！", "Please do it after the records are deleted..."},
        {"RecordsDeleting", "正在删除记录", "Deleting records"},
        {"SyncItems", "条数据需要同步！", "items to synchronize !"},
        {"NoTags", "无标签记录", "Items without tag"},
        {"SyncNotStored", "同步完成；服务器上的 %1 条记录或标签无法保存到本笔记本，已略过！",
         "Synchronized; %1 records or tags from the server could not be stored in this notebook and were left out !"},
        {"SyncTooLarge", "记录“%1”大于一次同步可发送的大小（%2 MiB），未能同步，请将其改小！",
         "The record \"%1\" is larger than one sync can send (%2 MiB) and was not synchronized; make it smaller !"},
        {"ExitApp", "再按一次退出", "Exit the app when press again"},
        {"NotifyPrompt", "请点击“确定”查看详情。", "Click Ok to see details."},
        {"Create database", "创建一个带密码的数据库", "Create a database with password"},
        {"Expand", "编辑", "Edit"},
        {"unknown-error", "未知错误！", "Unknown error!"},
        {"File name", "文件名", nullptr},
        {"Startup", "登录时启动", "Start at login"},
        {"StartupDesc", "登录桌面时自动启动 Quillo", "Start Quillo when you log in to the desktop"},
        {"More", "更多内容", nullptr},
        {"msgTagComma", "标签不能包含逗号！", "A tag cannot contain a comma !"},
        {"msgTagListFull", "记录的标签将过长：请删除一个标签或改用更短的标签！",
         "The record's tags would be too long: remove a tag or choose a shorter one !"},
        {"msgTextNotKept",
         "这段文字无法按原样保存：其中含有空字符或残缺的字符，或某个字段是 1000 到 2047 位的大写十六进制数字。未保存任何内容。",
         "This text cannot be saved exactly as it is: it holds a NUL or a broken character, or a field is a run of "
         "1000 to 2047 upper-case hex digits. Nothing was saved."},
        {"msgCannotOpenUrl", "无法打开这个地址：本机没有能打开它的程序。",
         "This address cannot be opened: no program on this computer opens it."},
        {"msgDatabaseDamaged",
         "数据库文件已损坏，或者不是 Quillo 数据库。如果是损坏的数据库，请先导出仍能读取的数据（CSV 文件），再导入到新的数据库中。",
         "The database file is damaged or is not a Quillo database. If it is a damaged database, export what can "
         "still be read to a CSV file and import it into a new database."},
        {"msgNoteSavedAsNew", "这条笔记已在别处被删除，您输入的内容已另存为一条新笔记。",
         "The note was deleted elsewhere: your text is kept as a new note."},
        {"msgDatabaseBusy", "另一个程序正在使用数据库，笔记未能保存。",
         "Another program is using the database: the note could not be saved."},
    };
    for (const Row& row : rows) {
        // The key appears in any failure report, so a missing or wrong entry names itself.
        SCOPED_TRACE(row.key);
        EXPECT_EQ(f().Tr(QLatin1String(row.key)), QString::fromUtf8(row.cn));
    }
    // Tr reads the current language at each call, so switching it is enough and no captions need
    // reapplying before the en pass.
    f().Translation().SetLanguage(QStringLiteral("en"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // The null en rows ("File name", "More") pass only if the en list lacks those keys
        // entirely.
        EXPECT_EQ(f().Tr(QLatin1String(row.key)), row.en ? QString::fromUtf8(row.en) : QString());
    }
}

// The window is built in cn, so its captions show cn texts without any ApplyCaptions call. The
// title and the view combo's first item are compared through Tr, so they follow the table; the
// other controls are compared with literal cn texts.
TEST_F(MessagesTest, CaptionsAreTranslatedAtStart)
{
    EXPECT_EQ(f().windowTitle(), f().Tr(QStringLiteral("Caption")));
    EXPECT_EQ(Child<QuListBoxItem>(f(), "ListBoxItemPassword")->Detail(), QStringLiteral("修改密码"));
    EXPECT_EQ(Child<QuListBoxItem>(f(), "ListBoxItemExport")->Detail(), QStringLiteral("导出数据到csv文件"));
    EXPECT_EQ(Child<QuListBoxItem>(f(), "ListBoxItemImport")->Detail(), QStringLiteral("从CSV文件中导入数据"));
    EXPECT_EQ(Child<QLabel>(f(), "LabelAboutTitle2")->text(), QStringLiteral("用 Markdown 阅读和写作"));
    EXPECT_EQ(Child<QToolButton>(f(), "ButtonCreateDb")->text(), QStringLiteral("新建"));
    EXPECT_EQ(Child<QToolButton>(f(), "ButtonOpenDb")->text(), QStringLiteral("打开"));
    EXPECT_EQ(Child<QComboBox>(f(), "ComboBoxView")->itemText(0), f().Tr(QStringLiteral("All")));
    EXPECT_EQ(Child<QLineEdit>(f(), "EditPwdOld")->placeholderText(), QStringLiteral("旧密码"));
    EXPECT_EQ(Child<QPushButton>(f(), "Button1")->text(), QStringLiteral("确定"));
}

TEST_F(MessagesTest, InEnglishACaptionWithoutAnEntryShowsItsKey)
{
    // ApplyCaptions has to follow the switch: until it runs, the controls keep the texts set at
    // start.
    f().Translation().SetLanguage(QStringLiteral("en"));
    f().ApplyCaptions();
    // Each control shows either its en entry or, lacking one, its key. "Import" and "Export" are
    // keys with no en entry, while ListBoxItemStartup shows the en text "Start at login".
    const struct {
        QString shown;
        const char* expected;
    } rows[] = {
        {Child<QuListBoxItem>(f(), "ListBoxItemImport")->text(), "Import"},
        {Child<QuListBoxItem>(f(), "ListBoxItemExport")->text(), "Export"},
        {Child<QuListBoxItem>(f(), "ListBoxItemImport")->Detail(), "Import data from a csv file."},
        {Child<QPushButton>(f(), "ButtonHelp")->text(), "Manual"},
        {Child<QToolButton>(f(), "ButtonCreateDb")->text(), "Create"},
        {Child<QuListBoxItem>(f(), "ListBoxItemStartup")->text(), "Start at login"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.shown, QLatin1String(row.expected));
    // No keyed control is left without a text.
    const auto widgets = f().findChildren<QWidget*>();
    // Only widgets with a "quKey" property are checked. List items, labels and buttons are read;
    // any other widget keeps an empty text and fails the check below.
    for (QWidget* widget : widgets) {
        if (!widget->property("quKey").isValid())
            continue;
        QString text;
        if (auto* item = qobject_cast<QuListBoxItem*>(widget))
            text = item->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        // The object name in the message tells which control came out empty.
        EXPECT_FALSE(text.isEmpty()) << widget->objectName().toStdString();
    }
    // Page titles too: the options and about pages have no English entry.
    f().ShowPage(QuPageOptions);
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QStringLiteral("Setting"));
    f().ShowPage(QuPageAbout);
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QStringLiteral("About"));
    // TranslateUi runs with en still set. Import then matches Tr("Import") and the options title
    // matches Tr("Setting"), so the retranslated texts agree with the table as it stands.
    f().TranslateUi();
    EXPECT_EQ(Child<QuListBoxItem>(f(), "ListBoxItemImport")->text(), f().Tr(QStringLiteral("Import")));
    f().ShowPage(QuPageOptions);
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), f().Tr(QStringLiteral("Setting")));
}

class ShownTextsTest : public NotebookWindowTest {};

TEST_F(ShownTextsTest, TextsLookedUpWhenShownReadAsTheirKeysWithoutAnEntry)
{
    // The notebook texts.qudbx holds one note, which gets locked below so that opening it stops on
    // the password page.
    ASSERT_NO_FATAL_FAILURE(StartOnNotebook(QStringLiteral("texts.qudbx"), {QStringLiteral("# Locked\nbody")}));
    f().List().ListRecords(QuViewAll, QString());
    const QString uuid = f().List().GetItemUuid(0);
    // The record is locked with password "pw" and hint "the hint"; the call must answer
    // QuResultDone before anything is read.
    ASSERT_EQ(f().Data().SetRecordLock(uuid, QString(), QStringLiteral("pw"), QStringLiteral("the hint")),
              QuResultDone);
    // The list is read again so its row reflects the lock.
    f().List().ListRecords(QuViewAll, QString());
    // Each row holds one language and the texts expected in it. The tip is the translated label,
    // then " :  " with two blanks, then the hint as stored.
    const struct {
        const char* language;
        QString record, tip, database, dialog, background, font, size, close;
    } languages[] = {
        {"en", QStringLiteral("Record"), QStringLiteral("Password tip :  the hint"),
         QStringLiteral("Database : texts.qudbx"), QStringLiteral("Custom UI project"),
         QStringLiteral("Background color"), QStringLiteral("Font color"), QStringLiteral("Font size"),
         QStringLiteral("Close")},
        {"cn", QStringLiteral("记录"), QStringLiteral("密码提示 :  the hint"), QStringLiteral("数据库 : texts.qudbx"),
         QStringLiteral("自定义界面方案"), QStringLiteral("背景颜色"), QStringLiteral("字体颜色"),
         QStringLiteral("字体大小"), QStringLiteral("关闭")},
    };
    // Running en and then cn shows that each text is looked up again after a switch, not kept from
    // the earlier pass.
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        f().Translation().SetLanguage(QLatin1String(l.language));
        f().ApplyCaptions();
        // The locked record's password page, and its hint after a wrong password.
        f().ShowPage(QuPageList);
        // Opening a locked record stops on the password page; the ASSERT makes sure of that before
        // the title is read.
        f().OpenRecord(uuid);
        ASSERT_EQ(f().CurrentPageCode(), QuPageRecordPassword);
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), l.record);
        Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("wrong"));
        // A wrong password keeps the page and fills LabelInputPwd with the hint line.
        Child<QPushButton>(f(), "ButtonInputPwd")->click();
        EXPECT_EQ(Child<QLabel>(f(), "LabelInputPwd")->text(), l.tip);
        // The options page's header names the open notebook.
        f().ShowDatabaseHeader(QStringLiteral("texts.qudbx"));
        EXPECT_EQ(Child<QLabel>(f(), "ListBoxGroupHeaderOption")->text(), l.database);
        // The appearance dialog, for the colours and for the font size.
        for (QAction* item : {Child<QAction>(f(), "MenuItemCustom"), Child<QAction>(f(), "MenuItemFontSize")}) {
            QStringList texts;
            // The dialog is modal, so trigger() below returns only after it closes. The zero-delay
            // timer runs inside its event loop, collects the title, four labels and the cancel
            // button text, then closes it.
            QTimer::singleShot(0, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                ASSERT_NE(dialog, nullptr);
                texts << dialog->windowTitle();
                for (const char* name : {"LabelDocOptionTitle", "LayoutBkColorLabel", "LayoutFontColorLabel",
                                         "LayoutFontSizeLabel"})
                    texts << dialog->findChild<QLabel*>(QLatin1String(name))->text();
                texts << dialog->findChild<QPushButton*>(QStringLiteral("ButtonOptionCancel"))->text();
                dialog->close();
            });
            item->trigger();
            // The dialog title and LabelDocOptionTitle show the same text, so l.dialog appears
            // twice.
            EXPECT_EQ(texts, (QStringList{l.dialog, l.dialog, l.background, l.font, l.size, l.close}));
        }
    }
}

TEST_F(MessagesTest, EveryStoreAndServerCodeShowsAToastThatBothLanguagesTranslate)
{
    // The store's codes, the servers' codes and the sync's own success, with
    // the codes around them that name nothing.
    std::vector<int> codes = {-1, 6666, 99999};
    for (int code = 0; code <= 20; ++code)
        codes.push_back(code);
    for (int code = 1000; code <= 1020; ++code)
        codes.push_back(code);
    // The key lists are read once. contains() ignores letter case here because Lookup does too.
    const QStringList cn = f().Translation().Keys(QStringLiteral("cn"));
    const QStringList en = f().Translation().Keys(QStringLiteral("en"));
    for (int code : codes) {
        SCOPED_TRACE(code);
        // LastToast gives the key the prompts recorded for the toast. It must equal
        // ErrorKey(code), so ShowErrorToast picks its message through that mapping.
        f().ShowErrorToast(code);
        const QString key = w.prompts->LastToast();
        EXPECT_EQ(key, TMainForm::ErrorKey(code));
        EXPECT_TRUE(cn.contains(key, Qt::CaseInsensitive)) << key.toStdString();
        EXPECT_TRUE(en.contains(key, Qt::CaseInsensitive)) << key.toStdString();
        // The label must show the translation and not the key, so every key ErrorKey can return
        // needs a cn entry.
        EXPECT_EQ(Child<QLabel>(f(), "LabelMessage")->text(), f().Tr(key));
        EXPECT_NE(Child<QLabel>(f(), "LabelMessage")->text(), key);
    }
    // A code without a message of its own tells the failure in general.
    for (int code : {-1, 0, 1001, 1008, 1010, 99999})
        EXPECT_EQ(TMainForm::ErrorKey(code), QStringLiteral("unknown-error")) << code;
}

// Any toast text lasts 1800 ms on TimerMessage, and a new toast starts the timer over.
TEST_F(MessagesTest, ToastShowsTheTextAndASecondOneStartsTheTimeAgain)
{
    // A fixed 379 x 564 window makes the placement checks exact: the centre is near x = 189 and
    // the box ends at y = 564 - 68 = 496.
    f().resize(379, 564);
    // An empty key shows nothing and records no toast.
    f().ShowToast(QString());
    EXPECT_TRUE(Child<QWidget>(f(), "LayoutMessage")->isHidden());
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());

    f().ShowToast(QStringLiteral("msgSyncing"));
    EXPECT_FALSE(Child<QWidget>(f(), "LayoutMessage")->isHidden());
    EXPECT_EQ(Child<QLabel>(f(), "LabelMessage")->text(), QStringLiteral("正在同步，请稍候！"));
    EXPECT_TRUE(Child<QTimer>(f(), "TimerMessage")->isActive());
    EXPECT_EQ(Child<QTimer>(f(), "TimerMessage")->interval(), 1800);
    // The box is centred and at least 172 x 30.
    const QRect box = Child<QFrame>(f(), "RoundRectMessage")->geometry();
    EXPECT_GE(box.width(), 172);
    EXPECT_GE(box.height(), 30);
    EXPECT_NEAR(box.center().x(), f().width() / 2, 1);
    // bottom() + 1 is the first row below the box, so the box ends 68 pixels above the window's
    // lower edge.
    EXPECT_EQ(box.bottom() + 1, f().height() - 68);

    // A long text widens the box instead of being cut off.
    f().ShowToast(QStringLiteral("msgCreateDbFailed"));
    // The width is at least the text's pixel width, capped at the window width less 40 (339 here),
    // and never more than the window.
    EXPECT_GE(Child<QFrame>(f(), "RoundRectMessage")->width(),
              qMin(f().width() - 40,
                   Child<QLabel>(f(), "LabelMessage")->fontMetrics().horizontalAdvance(Child<QLabel>(f(), "LabelMessage")->text())));
    EXPECT_LE(Child<QFrame>(f(), "RoundRectMessage")->width(), f().width());

    // A key without an entry shows an empty box.
    f().ShowToast(QStringLiteral("no-such-key"));
    EXPECT_TRUE(Child<QLabel>(f(), "LabelMessage")->text().isEmpty());
    // The box is still shown even though its label is empty.
    EXPECT_FALSE(Child<QWidget>(f(), "LayoutMessage")->isHidden());

    // Calling the timer's handler directly hides the box and stops the timer without waiting out
    // the interval.
    f().TimerMessageTimer();
    EXPECT_TRUE(Child<QWidget>(f(), "LayoutMessage")->isHidden());
    EXPECT_FALSE(Child<QTimer>(f(), "TimerMessage")->isActive());
}

TEST_F(MessagesTest, ConfirmStoresItsCodeAndOnlyOkActs)
{
    // The answers are used in order: Cancel for q1, OK for q2, OK for q3.
    w.prompts->confirmAnswers = {false, true, true};
    f().Confirm(TMainForm::ConfirmOldVersion, QStringLiteral("q1"));
    // The stored code is the number passed; ConfirmOldVersion is 5.
    EXPECT_EQ(f().ConfirmCodeValue(), 5);
    // Cancel leaves the old version not accepted; only the OK to q2 sets it.
    EXPECT_FALSE(f().OldVersionAccepted());
    f().Confirm(TMainForm::ConfirmOldVersion, QStringLiteral("q2"));
    EXPECT_TRUE(f().OldVersionAccepted());
    // A code without an action does nothing on OK.
    f().Confirm(3, QStringLiteral("q3"));
    EXPECT_EQ(f().ConfirmCodeValue(), 3);
    // Each question text reaches the prompt unchanged and in the order asked.
    EXPECT_EQ(w.prompts->confirmTexts, (QStringList{QStringLiteral("q1"), QStringLiteral("q2"),
                                                    QStringLiteral("q3")}));
    // No confirmation, answered either way, shows a toast.
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
}

TEST_F(MessagesTest, DeleteConfirmationRemovesTheCurrentRecordOnOkOnly)
{
    const QString path = InProgramFolder(QStringLiteral("del.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    const QString uuid = AddNote(path, QString(), QStringLiteral("# A note"));
    // An added note's uuid is 22 characters long.
    ASSERT_EQ(uuid.size(), 22);
    f().UiState().Path = path;
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    ASSERT_EQ(f().UiState().RecordCount, 1);
    // The delete confirmation acts on the current record, so it is set first.
    f().SetCurrentUuid(uuid);

    // Cancel: after relisting, the record is still there.
    w.prompts->confirmAnswers = {false};
    f().Confirm(TMainForm::ConfirmDelete, f().Tr(QStringLiteral("msgDeleteRecord")));
    // ListRecords refreshes UiState().RecordCount, which the check reads.
    f().List().ListRecords(QuViewAll, QString());
    EXPECT_EQ(f().UiState().RecordCount, 1);

    w.prompts->confirmAnswers = {true};
    f().Confirm(TMainForm::ConfirmDelete, f().Tr(QStringLiteral("msgDeleteRecord")));
    f().List().ListRecords(QuViewAll, QString());
    EXPECT_EQ(f().UiState().RecordCount, 0);
    // After the delete, the current uuid is cleared, so no deleted record stays current.
    EXPECT_TRUE(f().CurrentUuid().isEmpty());
}

} // namespace
} // namespace quillo::test
