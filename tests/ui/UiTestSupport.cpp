/*
 * Supports the window tests with a scratch home that is set up before QApplication exists, and a
 * Qt message handler that turns serious messages into failures of the running test. It also
 * provides helpers that make and read notebook files through the store or through a connection of
 * their own, window factories with scripted prompts, and a runner for a child copy of this test
 * program. main sets g_home and the environment, installs the handler, empties the home, then runs
 * every test inside one QApplication. Every helper built on ScratchHome depends on g_home having
 * been set by main first. Messages seen while no test runs make an otherwise passing run fail.
 */
#include "UiTestSupport.h"

#include "settings/Settings.h"
#include "store/QuData.h"
#include "store/SqlScripts.h"

#include "TempHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <signal.h>

namespace quillo::test {

namespace {

// Points at main's TempHome for the length of the run and is null before and after; while null,
// ScratchHome gives an empty string.
TempHome* g_home = nullptr;

// The handler may run on any thread, so every read and change of g_allowed takes this lock.
std::mutex g_allowedMutex;
// Text parts currently allowed; a message containing any of them is neither failed nor counted,
// and the same part may be listed more than once.
QStringList g_allowed;
std::atomic<int> g_outsideTests{0};

// Warning, critical and fatal get a name; every other level returns null and is only printed.
const char* LevelName(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    default:
        return nullptr;
    }
}

// Prints every message as Qt would, and turns the serious ones into a
// failure of the running test (gtest takes failures from any thread).
void FailOnQtWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Installing a handler replaces Qt's own output, so the message is formatted and printed here
    // as the default would do.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    const char* level = LevelName(type);
    if (!level)
        return;
    {
        std::lock_guard<std::mutex> lock(g_allowedMutex);
        for (const QString& part : g_allowed)
            if (message.contains(part))
                return;
    }
    // Outside a test (before the first, between fixtures or after RUN_ALL_TESTS) there is no test
    // to fail, so the message is counted and main fails the run instead.
    if (::testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << "Qt " << level << ": " << message.toStdString();
    else
        ++g_outsideTests;
}

} // namespace

AllowQtWarning::AllowQtWarning(const QString& part) : m_part(part)
{
    std::lock_guard<std::mutex> lock(g_allowedMutex);
    g_allowed << m_part;
}

AllowQtWarning::~AllowQtWarning()
{
    std::lock_guard<std::mutex> lock(g_allowedMutex);
    // removeOne takes out a single copy, so two guards with the same text stay balanced and the
    // part is still allowed until the second guard ends.
    g_allowed.removeOne(m_part);
}

int QtWarningsOutsideTests()
{
    return g_outsideTests.load();
}

QString ScratchHome()
{
    return g_home ? g_home->Home() : QString();
}

void ResetHome()
{
    QDir home(ScratchHome());
    // Hidden entries are included; a symlink to a folder is removed as a link and not followed, so
    // nothing it points to is emptied.
    for (const QString& entry : home.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFileInfo info(home.filePath(entry));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
    for (const char* sub : {".config", ".cache", ".local/share", ".runtime"})
        home.mkpath(QLatin1String(sub));
    // Owner-only read, write and search, the only mode Qt accepts for a runtime folder without
    // warning, and such a warning would fail the test.
    QFile::setPermissions(home.filePath(QStringLiteral(".runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EnsureDocumentsFolder();
}

QString ProgramFolder()
{
    return QDir(ScratchHome()).filePath(QStringLiteral("Documents/quillo"));
}

QString InProgramFolder(const QString& name)
{
    return GetDocumentPath(name);
}

// Reads the stored state, changes only these three fields and writes it back, so any other stored
// settings are kept.
void WriteLaterRunSettings(const QString& path, int viewIndex)
{
    QuUiState state;
    LoadSaveUiState(state, true);
    state.FirstRun = false;
    state.Path = path;
    state.ViewIndex = viewIndex;
    LoadSaveUiState(state, false);
}

namespace {

// data is declared last, so it is built after the connection and security it points to and
// destroyed before them.
struct Store {
    db::Connection connection;
    db::Security security;
    QuData data{&connection, &security};
};

} // namespace

bool MakeNotebook(const QString& path, const QString& password)
{
    Store store;
    return store.data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), path, password);
}

void SetNotebookParams(db::Connection& connection, const QString& path, const QString& password)
{
    connection.SetParam(QStringLiteral("DriverID"), QStringLiteral("SQLite"));
    connection.SetParam(QStringLiteral("Database"), path);
    connection.SetParam(QStringLiteral("Encrypt"), QStringLiteral("aes-256"));
    // The password goes through BuildDbPassword, so an empty password still yields whatever that
    // function builds from it.
    connection.SetParam(QStringLiteral("Password"), QuBase::BuildDbPassword(password));
}

namespace {

// Runs work on a connection of its own to a notebook; false when it throws.
template <typename Work>
bool OnNotebook(const QString& path, const QString& password, Work&& work)
{
    // An exception derived from std::exception anywhere in the work gives false; Close is then
    // skipped and the connection's destructor runs as the stack unwinds.
    try {
        db::Connection connection;
        SetNotebookParams(connection, path, password);
        work(connection);
        connection.Close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool SetNotebookVersion(const QString& path, const QString& password, int version)
{
    return OnNotebook(path, password, [version](db::Connection& connection) {
        // The version is bound as text through the :v parameter.
        connection.ExecSQL(QStringLiteral("UPDATE config SET value=:v WHERE name='db_ver'"),
                           {{QStringLiteral(":v"), QString::number(version)}});
    });
}

bool RunOnNotebook(const QString& path, const QString& password, const QString& sql)
{
    return OnNotebook(path, password, [&sql](db::Connection& connection) { connection.ExecSQL(sql); });
}

QVariant NotebookValue(const QString& path, const QString& password, const QString& sql)
{
    // Stays an invalid QVariant when the connection or the statement throws.
    QVariant value;
    OnNotebook(path, password, [&](db::Connection& connection) { value = connection.ExecSQLScalar(sql); });
    return value;
}

QString AddNote(const QString& path, const QString& password, const QString& text)
{
    Store store;
    if (!store.data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, password))
        return QString();
    QuRecord record;
    record.doc = text;
    if (store.data.CreateRecord(record) != QuResultDone)
        return QString();
    return record.uuid;
}

QStringList NoteTexts(const QString& path, const QString& password)
{
    // Collects only the uuids reported by LoadRecordList and ignores every other callback; a
    // record that ReadRecord then fails on is left out, so the result may be shorter than the
    // list.
    struct Uuids : QuStoreView {
        QStringList uuids;
        void ClearRecordItems() override {}
        void AddRecordItem(const QString& uuid, const QString&, bool, bool, bool, const QString&,
                           const QString&, const QString&) override
        {
            uuids << uuid;
        }
        void AddNoTagsItem() override {}
        void AddTagItem(const QString&, const QString&) override {}
        void createRecordVersionItem(const QString&, int32_t) override {}
    } listed;
    Store store;
    QStringList texts;
    if (!store.data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, password) ||
        !store.data.LoadRecordList(QuSearch(), &listed))
        return texts;
    for (const QString& uuid : listed.uuids) {
        QuRecord record;
        record.uuid = uuid;
        if (store.data.ReadRecord(record) == QuResultDone)
            texts << record.doc;
    }
    return texts;
}

Window MakeWindow()
{
    // The raw pointer is taken before ownership moves into the form, and it stays valid only as
    // long as window.form lives.
    auto prompts = std::make_unique<ScriptedPrompts>();
    Window window;
    window.prompts = prompts.get();
    window.form = std::make_unique<TMainForm>(std::move(prompts));
    // The device service is not the tests' business.
    window.form->DisableLaunchTask();
    return window;
}

Window StartWindow()
{
    Window window = MakeWindow();
    window.form->FormCreate();
    return window;
}

void NotebookWindowTest::StartOnNotebook(const QString& name, const QStringList& notes)
{
    ResetHome();
    // Each note is added with the empty password the notebook was made with, and a failure message
    // names the note.
    path = InProgramFolder(name);
    ASSERT_TRUE(MakeNotebook(path, QString()));
    for (const QString& note : notes)
        ASSERT_FALSE(AddNote(path, QString(), note).isEmpty()) << note.toStdString();
    // The settings name the new notebook, so the create handler in StartWindow finds it as the
    // last one opened.
    WriteLaterRunSettings(path);
    w = StartWindow();
    ASSERT_TRUE(f().Data().IsOpen());
}

EndedChild RunChildToItsEnd(const QString& filter, const std::vector<std::pair<QString, QString>>& env,
                            int endSignal, int waitMs)
{
    EndedChild run;
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Entries of env are inserted after the offscreen platform, so env can override it as well.
    for (const auto& [name, value] : env)
        vars.insert(name, value);
    QProcess child;
    child.setProcessEnvironment(vars);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same executable on the filtered tests, including disabled ones, which a normal run
    // skips.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")});
    // A child that does not start within 10 s leaves every flag false and the output empty.
    if (!child.waitForStarted(10000))
        return run;
    // The bound is for a child that hangs before it has typed.
    QElapsedTimer clock;
    clock.start();
    // Reads in 100 ms slices until "typed" followed by a newline appears, the child stops running,
    // or 60 s have passed.
    while (!run.output.contains(QStringLiteral("typed\n")) && child.state() == QProcess::Running &&
           clock.elapsed() < 60000) {
        child.waitForReadyRead(100);
        run.output += QString::fromUtf8(child.readAll());
    }
    run.typed = run.output.contains(QStringLiteral("typed\n"));
    // endSignal is sent only after "typed" was seen; a child that never typed is killed below
    // instead.
    if (run.typed)
        ::kill(pid_t(child.processId()), endSignal);
    run.ended = run.typed && child.waitForFinished(waitMs);
    if (!run.ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.output += QString::fromUtf8(child.readAll());
    // All four conditions must hold; the summary line ensures exactly one test reported itself as
    // passed.
    run.passed = run.ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                 run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return run;
}

} // namespace quillo::test

// The home folder and the XDG folders must point into the scratch folder
// before QApplication exists, so that nothing of the real user is touched.
int main(int argc, char** argv)
{
    quillo::test::TempHome home;
    if (!home.Valid())
        return 2;
    quillo::test::g_home = &home;
    // The runtime folder lies inside the scratch home, and the inherited documents folder is
    // dropped so the documents location is found from the scratch home.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.Home() + QStringLiteral("/.runtime")));
    qunsetenv("XDG_DOCUMENTS_DIR");
    // A platform chosen by the caller is kept; only an unset one becomes offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before QApplication exists, so messages raised while it is built and torn down are
    // caught too.
    qInstallMessageHandler(quillo::test::FailOnQtWarnings);
    quillo::test::ResetHome();
    int result = 0;
    {
        // The application lives in this block so it is gone before g_home is cleared and the
        // outside count is read.
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    quillo::test::g_home = nullptr;
    if (result == 0 && quillo::test::QtWarningsOutsideTests() > 0) {
        std::fprintf(stderr, "Qt warnings outside the tests: %d\n",
                     quillo::test::QtWarningsOutsideTests());
        result = 1;
    }
    return result;
}
