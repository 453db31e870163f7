// A sync or a CSV job that holds the store while the program quits, or while
// the editor is left: the job is ended (or waited for) and the note typed
// meanwhile is stored, against the loopback data server, offscreen.
#include "EditorTestSupport.h"
#include "UiTestSupport.h"

#include "LoopbackDataServer.h"
#include "codec/CodecAdapters.h"
#include "platform/db/ConnectionLock.h"
#include "ui/sync/SyncDot.h"
#include "ui/sync/SyncOverlay.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSessionManager>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

namespace quillo::test {
namespace {

const QString kStored = QStringLiteral("# Stored");

// Longer than any test waits: a session that ran to its time-out would fail
// the test instead of ending by itself.
constexpr int kSessionWaitMs = 120000;

QuSyncOptions StalledServerOptions(const LoopbackDataServer& server)
{
    QuSyncOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = server.Port();
    options.connectTimeoutMs = 3000;
    options.readTimeoutMs = kSessionWaitMs;
    options.sessionTimeoutMs = 0;
    options.publicKeyHex = server.PublicKeyHex();
    return options;
}

void BindToServer(TMainForm& f)
{
    ASSERT_TRUE(f.Data().BindNotebook(
        QStringLiteral(R"({"sync_site":"127.0.0.1","title":"Book","uuid":"BookBookBookBookBook01"})"),
        QStringLiteral("tok")));
}

void Type(TMainForm& f, const QString& text)
{
    MemoDoc(f)->moveCursor(QTextCursor::End);
    MemoDoc(f)->insertPlainText(text);
}

class QuitDuringJobsTest : public EditorWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EditorWindowTest::SetUp());
        note = Store(kStored);
        server.SetStallLimit(kSessionWaitMs);
        f().Sync().SetSyncOptions(StalledServerOptions(server));
        ASSERT_NO_FATAL_FAILURE(BindToServer(f()));
    }
    // The server stalls after the hello until the client goes.
    void StartStalledSync()
    {
        Script stall;
        stall.onHello = Act::Stall;
        server.Push(stall);
        f().Sync().StartSync();
        ASSERT_TRUE(f().Sync().HoldsStore());
    }

    LoopbackDataServer server;
    ModelNotebook model;
    QString note;
};

// ------------------------------------------------------------ the quit roads

TEST_F(QuitDuringJobsTest, EveryQuitRoadEndsTheRunningJobThenSavesTheNote)
{
    // A backup of the one note: its import would add a record.
    const QString csv = InProgramFolder(QStringLiteral("backup.csv"));
    ASSERT_TRUE(f().Data().ExportCsv(csv));
    QSessionManager* session = qApp->findChild<QSessionManager*>();
    ASSERT_NE(session, nullptr);

    enum Job { Sync, CsvImport, CsvExport };
    const QString exported = InProgramFolder(QStringLiteral("export.csv"));
    const struct {
        const char* name;
        Job job;
        // The quit road, run inside the event loop.
        std::function<void(TMainForm&)> quit;
    } cases[] = {
        {"tray exit during a sync", Sync, [](TMainForm& f) { f.Shell().MenuItemExitClick(); }},
        {"session end during a sync", Sync,
         [session](TMainForm&) {
             emit qApp->commitDataRequest(*session);
             QCoreApplication::quit();
         }},
        {"tray exit during a CSV import", CsvImport, [](TMainForm& f) { f.Shell().MenuItemExitClick(); }},
        {"session end during a CSV import", CsvImport,
         [session](TMainForm&) {
             emit qApp->commitDataRequest(*session);
             QCoreApplication::quit();
         }},
        {"tray exit during a CSV export", CsvExport, [](TMainForm& f) { f.Shell().MenuItemExitClick(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        const QString uuid = Store(kStored);
        const int records = NoteTexts(path, QString()).size();
        const std::size_t sessions = server.Sessions().size();
        Edit(uuid);
        Type(f(), QStringLiteral(" before"));
        std::optional<db::ConnectionLockHolder> hold;
        if (c.job == Sync) {
            const std::size_t connections = server.Connections();
            ASSERT_NO_FATAL_FAILURE(StartStalledSync());
            // The session waits for the server's answer.
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() > connections; }));
        } else {
            // The window's thread holds the store, so the job waits for it
            // on its worker until the quit has begun.
            hold.emplace(f().Data().DbLock());
            if (c.job == CsvImport) {
                w.prompts->openAnswers = {csv};
                f().ListBoxItemImportClick();
            } else {
                w.prompts->saveAnswers = {exported};
                f().ListBoxItemExportClick();
            }
            ASSERT_TRUE(f().StoreJobRunning());
        }
        Type(f(), QStringLiteral(" after"));

        QString shownWhileEnding;
        bool overlayShown = false;
        TMainForm& form = f();
        QTimer::singleShot(0, &form, [&form, &c] { c.quit(form); });
        // Runs once the quit waits for the job.
        QTimer::singleShot(0, &form, [&] {
            shownWhileEnding = Child<QuSyncOverlay>(form, "LayoutSyncFlag")->Text();
            overlayShown = !Child<QuSyncOverlay>(form, "LayoutSyncFlag")->isHidden();
            if (hold)
                hold->Release();
        });
        // A loop that does not end fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(60000);
        EXPECT_EQ(QApplication::exec(), 0);
        // The job ended before the loop did: nothing is left to wait for.
        EXPECT_EQ(f().Tasks().Running(), 0);
        EXPECT_FALSE(f().StoreJobRunning());
        EXPECT_FALSE(f().Sync().HoldsStore());
        EXPECT_EQ(shownWhileEnding.toStdString(), f().Tr(QStringLiteral("msgSaving")).toStdString());
        EXPECT_TRUE(overlayShown);
        if (c.job == Sync) {
            EXPECT_EQ(server.WaitSessions(sessions + 1).size(), sessions + 1);
        }
        hold.reset();

        // Started again over the same notebook: the note as typed, and the
        // import all or nothing.
        w.form.reset();
        EXPECT_EQ(NoteTexts(path, QString()).size(), records);
        w = StartWindow();
        ASSERT_TRUE(f().Data().IsOpen());
        EXPECT_EQ(Read(uuid).doc.toStdString(), (kStored + QStringLiteral(" before after")).toStdString());
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        // An export stopped leaves no file.
        EXPECT_FALSE(QFileInfo::exists(exported));
        if (c.job != Sync) {
            const QString told = f().Tr(c.job == CsvImport ? QStringLiteral("msgCsvImportStopped")
                                                           : QStringLiteral("msgCsvExportStopped"));
            ASSERT_FALSE(told.isEmpty());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.prompts->messages.isEmpty(); }));
            EXPECT_EQ(w.prompts->messages.join(QLatin1Char('|')).toStdString(), told.toStdString());
        } else {
            Settle();
            EXPECT_TRUE(w.prompts->messages.isEmpty());
        }
        // Told once only.
        w.form.reset();
        w = StartWindow();
        f().Sync().SetSyncOptions(StalledServerOptions(server));
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        Settle();
        EXPECT_TRUE(w.prompts->messages.isEmpty());
    }
}

// Run only as the child of the test below: the window on the notebook the
// parent names, its note edited while a sync waits for a server that says
// nothing, then the event loop until a signal ends it.
TEST(QuitDuringSyncChild, DISABLED_TypesDuringAStalledSyncAndWaitsForTheEnd)
{
    const QString path = qEnvironmentVariable("QUILLO_CHILD_NOTEBOOK");
    const QString uuid = qEnvironmentVariable("QUILLO_CHILD_RECORD");
    ASSERT_FALSE(path.isEmpty());
    WriteLaterRunSettings(path);
    LoopbackDataServer server;
    server.SetStallLimit(kSessionWaitMs);
    Script stall;
    stall.onHello = Act::Stall;
    server.Push(stall);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_TRUE(f.Data().IsOpen());
    f.Sync().SetSyncOptions(StalledServerOptions(server));
    ASSERT_NO_FATAL_FAILURE(BindToServer(f));
    f.show();
    f.List().ListRecords(QuViewAll, QString());
    f.OpenRecord(uuid);
    if (PanelDetailRight(f)->isHidden())
        f.Note().ButtonEditClick();
    Type(f, QStringLiteral(" before"));
    const std::size_t connections = server.Connections();
    f.Sync().StartSync();
    ASSERT_TRUE(f.Sync().HoldsStore());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() > connections; }));
    Type(f, QStringLiteral(" after"));
    std::printf("typed\n");
    std::fflush(stdout);
    QApplication::exec();
}

TEST(QuitDuringSyncTest, AnEndSignalEndsTheSyncAndSavesTheNote)
{
    ResetHome();
    const QString path = InProgramFolder(QStringLiteral("quit.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    const QString uuid = AddNote(path, QString(), kStored);
    // Half the session's own time-out: a program that waited for it fails.
    const EndedChild child = RunChildToItsEnd(
        QStringLiteral("QuitDuringSyncChild.*"),
        {{QStringLiteral("QUILLO_CHILD_NOTEBOOK"), path}, {QStringLiteral("QUILLO_CHILD_RECORD"), uuid}}, SIGTERM,
        kSessionWaitMs / 2);
    ASSERT_TRUE(child.typed) << child.output.toStdString();
    ASSERT_TRUE(child.ended) << child.output.toStdString();
    EXPECT_TRUE(child.passed) << child.output.toStdString();
    EXPECT_EQ(NoteTexts(path, QString()), QStringList{kStored + QStringLiteral(" before after")});
}

// ------------------------------------------------------ back during a sync

TEST_F(QuitDuringJobsTest, ANoteLeftDuringASyncIsStoredWhenTheSyncEnds)
{
    const struct {
        const char* name;
        bool succeeds;
        const char* toast;
    } cases[] = {
        {"the sync succeeds", true, "msgSyncSuccess"},
        {"the sync fails", false, "unknown-error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edit(note);
        const QString typed = QStringLiteral("# Typed during the sync, %1").arg(QLatin1String(c.name));
        MemoDoc(f())->selectAll();
        QTest::keyClicks(MemoDoc(f()), typed);
        if (c.succeeds) {
            server.UseModel(&model);
            f().Sync().StartSync();
        } else {
            server.UseModel(nullptr);
            Script close;
            close.onHello = Act::Close;
            server.Push(close);
            f().Sync().StartSync();
        }
        ASSERT_TRUE(f().Sync().HoldsStore());
        w.prompts->toastKeys.clear();
        f().toolBackClick();
        Settle();
        // Refused while the sync holds the store; the list shows.
        EXPECT_EQ(w.prompts->toastKeys.value(0), QStringLiteral("msgSyncing"));
        EXPECT_EQ(f().CurrentPageCode(), QuPageList);
        EXPECT_NE(Read(note).doc.toStdString(), typed.toStdString());

        f().Tasks().WaitIdle();
        EXPECT_FALSE(f().Sync().HoldsStore());
        EXPECT_TRUE(w.prompts->toastKeys.contains(QLatin1String(c.toast)));
        EXPECT_EQ(Read(note).doc.toStdString(), typed.toStdString());
        ASSERT_NE(Row(note), nullptr);
        EXPECT_EQ(Row(note)->title.toStdString(), TitleFromNote(typed).toStdString());
        // The save came after the sync: it waits for the next one.
        EXPECT_TRUE(f().Data().NeedsSync());
        EXPECT_FALSE(Child<QuSyncDot>(f(), "RoundRectSyncFlag")->isHidden());
    }
}

} // namespace
} // namespace quillo::test
