/*
 * Tests the encrypted SQLite layer: Connection with its parameters and statement reuse, Query,
 * DatabaseCreator, Security's password operations, KeyCache, PageCacheScope, file stamps and
 * ConnectionLock. Each test gets a fresh temporary directory and one key cache with cheap
 * derivation settings, shared by its connections so that derivation counts can be checked.
 * Encrypted files are also opened from outside, through the bare SQLCipher library and the
 * sqlcipher shell, keyed from the password and the salt at the file's start. Failures are brought
 * on by page limits, query_only, a rival transaction and RLIMIT_FSIZE, and a forked child checks
 * that IVs are not shared.
 */
#include "platform/db/Connection.h"
#include "platform/db/ConnectionLock.h"
#include "platform/db/KeyDerivation.h"
#include "platform/db/PageCipher.h"
#include "platform/db/Security.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

using namespace quillo::db;

namespace {

// Cheap derivation keeps the tests fast; the format is the same.
constexpr KdfParams kTestKdf{1, 256, 1};

// Fixture whose members hold the temporary directory each file goes in and the key cache the
// connections of one test share.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A new cache per test, so Derivations() counts only this test's work and no cached key
        // carries over between tests.
        m_keys = std::make_shared<KeyCache>(kTestKdf);
    }

    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // ClearParams first, so a reused connection keeps nothing of an earlier setup, such as the
    // Oracle driver one test sets.
    void Configure(Connection& c, const QString& file, const QString& password) const
    {
        c.ClearParams();
        c.SetParam("DriverID", "SQLite");
        c.SetParam("Database", file);
        c.SetParam("Encrypt", "aes-256");
        c.SetParam("Password", password);
    }

    // A new encrypted file holding table t(a, b) with one row (a = text, b = 1).
    void MakeNotebook(const QString& file, const QString& password, const QString& text = QStringLiteral("one"))
    {
        Connection c(m_keys);
        DatabaseCreator creator(c, file, password);
        // The text is pasted into the SQL between single quotes, so callers pass plain words or a
        // UUID only.
        c.ExecSQL("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b INT);"
                  "INSERT INTO t(a, b) VALUES('" + text + "', 1);");
        // Commit makes the file appear at its path; a creator dropped without it removes what it
        // built.
        creator.Commit();
    }

    // What the sqlcipher shell prints for statements typed after the README's
    // recipe opened file; empty when the machine has no shell.
    static QByteArray InTheShell(const QString& file, const QByteArray& password, const QByteArray& statements)
    {
        const QString shell = QStandardPaths::findExecutable("sqlcipher");
        if (shell.isEmpty()) {
            return QByteArray();
        }
        FileSalt salt{};
        EXPECT_TRUE(ReadFileSalt(file, &salt));
        const QByteArray key = RawKeyText(DerivePageKey(password, salt, kTestKdf));
        QProcess process;
        process.start(shell, {file});
        EXPECT_TRUE(process.waitForStarted());
        // Key and page size come before any statement, as in the recipe; closing the write channel
        // ends the shell's input so that it exits.
        process.write("PRAGMA key = \"" + key + "\";\nPRAGMA cipher_page_size = 4096;\n" + statements);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000));
        // Any stderr output, such as from a wrong key or a failing statement, fails the test.
        EXPECT_EQ(process.readAllStandardError(), "");
        // Trimmed, so a one-row answer compares equal to its bare text.
        return process.readAllStandardOutput().trimmed();
    }
    static bool HasShell() { return !QStandardPaths::findExecutable("sqlcipher").isEmpty(); }

    static QByteArray ReadAll(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QStringList Entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_dir;
    std::shared_ptr<KeyCache> m_keys;
};

TEST_F(DbTest, CreatedFileIsEncryptedAndReopens)
{
    const QString file = Path("a.qudbx");
    // 32 random hex digits: encrypted pages cannot hold them by chance.
    const QString marker = QUuid::createUuid().toString(QUuid::Id128);
    MakeNotebook(file, "pw", marker);
    EXPECT_EQ(Entries(), QStringList{"a.qudbx"});
    const QByteArray bytes = ReadAll(file);
    ASSERT_GE(bytes.size(), 16);
    // A plain SQLite file starts with this header; an encrypted one must not.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    // The marker must not appear in clear anywhere in the file.
    EXPECT_EQ(bytes.indexOf(marker.toLatin1()), -1);

    Connection c(m_keys);
    Configure(c, file, "pw");
    // Setting parameters does not connect; the first statement does.
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.ExecSQLScalar("SELECT a FROM t WHERE b = :b", {{":b", 1}}).toString(), marker);
    EXPECT_TRUE(c.Connected()); // automatic connect
    c.Close();
    EXPECT_FALSE(c.Connected());
}

// Whether the bare SQLCipher library opens file the way the README tells a
// user of the sqlcipher tool: the raw key Argon2id(password, first 16 bytes
// of the file), then the page size.
bool OpensWithTheRecipe(const QString& file, const QByteArray& password, bool withPageSize)
{
    FileSalt salt{};
    // A file that is unreadable or too short to hold the salt cannot be opened this way.
    if (!ReadFileSalt(file, &salt)) {
        return false;
    }
    const QByteArray key = RawKeyText(DerivePageKey(password, salt, kTestKdf));
    sqlite3* db = nullptr;
    // sqlite3_open_v2 may return a handle even on failure, so it is closed either way.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    QByteArray script = "PRAGMA key = \"" + key + "\";";
    if (withPageSize) {
        script += "PRAGMA cipher_page_size = 4096;";
    }
    bool ok = sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr) == SQLITE_OK
              && sqlite3_exec(db, "SELECT count(*) FROM t;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    if (ok && sqlite3_prepare_v2(db, "PRAGMA page_size;", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        // The page size SQLite reports must also be kCipherPageSize.
        ok = sqlite3_column_int(stmt, 0) == kCipherPageSize;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

TEST_F(DbTest, EveryWayOfKeyingWritesTheSamePageFormat)
{
    ASSERT_EQ(kCipherPageSize, 4096); // the README's recipe names this size
    const QString created = Path("created.qudbx");
    MakeNotebook(created, "secret");

    const QString rekeyed = Path("rekeyed.qudbx");
    MakeNotebook(rekeyed, "old");
    // The rekeyed file goes from old to secret, so all three files end up under the same password
    // by different routes.
    Security change(m_keys);
    change.Database = rekeyed;
    change.Password = "aes-256:old";
    change.ToPassword = "aes-256:secret";
    change.ChangePassword();

    const QString encrypted = Path("encrypted.qudbx");
    {
        sqlite3* db = nullptr;
        // This file starts unencrypted; SetPassword then encrypts it.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(encrypted).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES('kept');", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    Security set(m_keys);
    set.Database = encrypted;
    set.Password = "aes-256:secret";
    set.SetPassword();

    for (const QString& file : {created, rekeyed, encrypted}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(OpensWithTheRecipe(file, "secret", true));
        EXPECT_FALSE(OpensWithTheRecipe(file, "secret", false)); // SQLCipher's default pages do not fit
        EXPECT_FALSE(OpensWithTheRecipe(file, "other", true));
        // A fresh cache forces a derivation from the file's own salt, so the check cannot rest on
        // a key cached while the file was made.
        auto fresh = std::make_shared<KeyCache>(kTestKdf);
        Connection c(fresh);
        Configure(c, file, "secret");
        EXPECT_EQ(c.ExecSQLScalar("SELECT count(*) FROM t").toLongLong(), 1);
        // Each route must leave page HMACs on.
        EXPECT_EQ(c.ExecSQLScalar("PRAGMA cipher_use_hmac").toString(), "1");
    }
}

// The README's recipe, typed into the sqlcipher shell.
TEST_F(DbTest, TheReadmeRecipeOpensANotebookInTheSqlcipherShell)
{
    if (!HasShell()) {
        GTEST_SKIP() << "no sqlcipher shell";
    }
    const QString file = Path("shell.qudbx");
    MakeNotebook(file, "secret");
    EXPECT_EQ(InTheShell(file, "secret", "SELECT a FROM t;\n"), "one");
}

// Pages go through our own page cipher; the shell has SQLCipher's stock one.
// Each reads (and checks) every page the other wrote.
TEST_F(DbTest, PagesWrittenHereAndInTheSqlcipherShellReadInTheOther)
{
    // Installed before the skip, so a failing install fails the test even on machines without the
    // shell.
    ASSERT_TRUE(InstallPageCipher());
    if (!HasShell()) {
        GTEST_SKIP() << "no sqlcipher shell";
    }
    const QString file = Path("both.qudbx");
    MakeNotebook(file, "secret");
    {
        Connection c(m_keys);
        Configure(c, file, "secret");
        // 300 rows of zero-padded 500-digit text with b from 1 to 300, enough to spread over many
        // pages written on this side.
        c.ExecSQL("INSERT INTO t(a, b) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                  "SELECT printf('%0500d', i), i FROM n;");
    }
    // The shell checks each page, counts the 300 rows of length 500 and sums b = 1 + … + 300 =
    // 45150, then adds 300 rows of 700 digits with b from 1001 to 1300.
    EXPECT_EQ(InTheShell(file, "secret",
                         "PRAGMA integrity_check;\n"
                         "SELECT count(*), sum(b) FROM t WHERE length(a) = 500;\n"
                         "INSERT INTO t(a, b) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < 300) SELECT printf('%0700d', i), 1000 + i FROM n;\n"),
              "ok\n300|45150");
    Connection c(m_keys);
    Configure(c, file, "secret");
    EXPECT_EQ(c.ExecSQLScalar("PRAGMA integrity_check").toString(), "ok");
    // The shell's rows sum to 300 × 1000 + 45150 = 345150, read back here through the own page
    // cipher.
    EXPECT_EQ(c.ExecSQLScalar("SELECT sum(b) FROM t WHERE length(a) = 700").toLongLong(), 300 * 1000 + 45150);
}

// The page cipher draws its IVs from a store of random bytes: a forked child
// must not hand out the bytes its parent still holds, or both would write
// pages under the same IV.
TEST_F(DbTest, AForkedChildWritesItsPagesUnderIvsOfItsOwn)
{
    ASSERT_TRUE(InstallPageCipher());
    const QString parentFile = Path("parent.qudbx");
    const QString childFile = Path("child.qudbx");
    MakeNotebook(parentFile, "secret");
    // The child writes to a copy, so each side's changed pages can be compared with that side's
    // file before its write.
    ASSERT_TRUE(QFile::copy(parentFile, childFile));
    constexpr int kPage = 4096;
    constexpr int kReserve = 48; // IV (16), then the HMAC and random fill
    const auto ivs = [](const QByteArray& before, const QByteArray& after) {
        // The IVs of the pages a write changed.
        std::set<QByteArray> changed;
        // Pages are compared at 4096-byte steps; each changed page gives the 16 bytes at 4096 − 48
        // = 4048, its IV.
        for (int at = 0; at + kPage <= after.size(); at += kPage) {
            const QByteArray page = after.mid(at, kPage);
            if (page != before.mid(at, kPage)) {
                changed.insert(page.mid(kPage - kReserve, 16));
            }
        }
        return changed;
    };
    Connection parent(m_keys);
    Configure(parent, parentFile, "secret");
    parent.ExecSQL("INSERT INTO t(a, b) VALUES('before the fork', 1)"); // the store now holds unused bytes
    const QByteArray childBefore = ReadAll(childFile);
    // The child starts with a copy of the parent's memory, the key cache and the store of random
    // bytes included.
    const pid_t child = fork();
    if (child == 0) {
        // The exit code is 0 only when the insert succeeded; _exit skips the atexit handlers and
        // static destructors of the copied state, gtest's among them.
        int code = 1;
        try {
            Connection c(m_keys);
            Configure(c, childFile, "secret");
            c.ExecSQL("INSERT INTO t(a, b) VALUES('after the fork', 2)");
            code = 0;
        } catch (...) {
        }
        _exit(code);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Read after the child finished, so the parent's changed pages below come only from its own
    // write after the fork.
    const QByteArray parentBefore = ReadAll(parentFile);
    parent.ExecSQL("INSERT INTO t(a, b) VALUES('after the fork', 2)");
    parent.Close();
    const std::set<QByteArray> childIvs = ivs(childBefore, ReadAll(childFile));
    const std::set<QByteArray> parentIvs = ivs(parentBefore, ReadAll(parentFile));
    ASSERT_FALSE(childIvs.empty());
    ASSERT_FALSE(parentIvs.empty());
    // Any IV found in both sets fails the test.
    for (const QByteArray& iv : childIvs) {
        EXPECT_EQ(parentIvs.count(iv), 0u) << "an IV used in both: " << iv.toHex().constData();
    }
}

TEST_F(DbTest, AutomaticConnectOpensExistingFilesOnly)
{
    Connection c(m_keys);
    Configure(c, Path("missing.qudbx"), "pw");
    // Automatic connect neither opens nor creates a missing file; the directory stays empty.
    EXPECT_THROW(c.ExecSQL("SELECT 1;"), DbError);
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(Entries().isEmpty());

    c.SetParam("DriverID", "Oracle");
    // An unknown driver fails on open, and so does a cipher other than aes-256.
    EXPECT_THROW(c.Open(), DbError);
    MakeNotebook(Path("x.qudbx"), "pw");
    Configure(c, Path("x.qudbx"), "pw");
    c.SetParam("Encrypt", "aes-128");
    EXPECT_THROW(c.Open(), DbError);
}

TEST_F(DbTest, WrongPasswordAndPlainFilesAreRefused)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "right");
    Connection c(m_keys);
    Configure(c, file, "wrong");
    // A wrong password fails the open and leaves the connection closed.
    EXPECT_THROW(c.Open(), DbError);
    EXPECT_FALSE(c.Connected());

    const QString plain = Path("plain.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(plain).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(a);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    Configure(c, plain, "right");
    // An unencrypted SQLite file is refused even when a password is given.
    EXPECT_THROW(c.Open(), DbError);
}

TEST_F(DbTest, CheckEncryptionAnswers)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "right");
    const QString plain = Path("plain.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(plain).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(a);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Passwords are written as cipher:password; a wrong or empty password still sees an encrypted
    // file, and only the right one names the cipher.
    struct Case {
        QString file;
        QString password;
        QString answer;
    } cases[] = {
        {plain, "aes-256:right", "<unencrypted>"},
        {file, "aes-256:wrong", "<encrypted>"},
        {file, "aes-256:", "<encrypted>"},
        {file, "aes-256:right", "aes-256"},
    };
    for (const Case& item : cases) {
        Security s(m_keys);
        s.Database = item.file;
        s.Password = item.password;
        EXPECT_EQ(s.CheckEncryption(), item.answer) << item.password.toStdString();
    }
    Security s(m_keys);
    s.Database = file;
    // An unknown cipher, a missing prefix and an upper-case prefix are errors rather than answers.
    for (const char* bad : {"aes-128:right", "right", "AES-256:right"}) {
        s.Password = bad;
        EXPECT_THROW(s.CheckEncryption(), DbError) << bad;
    }
    s.Database = Path("none.qudbx");
    s.Password = "aes-256:right";
    // A missing file is an error too.
    EXPECT_THROW(s.CheckEncryption(), DbError);
}

TEST_F(DbTest, KeyIsDerivedOncePerFileSaltAndPassword)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    // Counts are taken relative to the value after the create, which needed a derivation of its
    // own.
    const int afterCreate = m_keys->Derivations();
    Connection c(m_keys);
    Configure(c, file, "pw");
    for (int i = 0; i < 5; ++i) {
        c.Open();
        c.Close();
    }
    EXPECT_EQ(m_keys->Derivations(), afterCreate); // the create left its key behind

    Configure(c, file, "other");
    EXPECT_THROW(c.Open(), DbError);
    // The wrong password costs one derivation and fails.
    EXPECT_EQ(m_keys->Derivations(), afterCreate + 1);
    Configure(c, file, "pw");
    c.Open(); // the failed attempt did not evict the good key
    c.Close();
    EXPECT_EQ(m_keys->Derivations(), afterCreate + 1);

    // The connection keeps the key its password proved; a password given
    // anew is looked up again.
    m_keys->Forget(file);
    // Forget drops the cached entry, yet an Open with unchanged parameters reuses the key the
    // connection already proved, so nothing is derived.
    c.Open();
    c.Close();
    EXPECT_EQ(m_keys->Derivations(), afterCreate + 1);
    Configure(c, file, "pw");
    c.Open();
    c.Close();
    // Giving the password again makes the connection look it up, and after Forget that costs one
    // derivation.
    EXPECT_EQ(m_keys->Derivations(), afterCreate + 2);
}

TEST_F(DbTest, ChangePasswordReKeysAndKeepsData)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "old");
    {
        Connection c(m_keys);
        Configure(c, file, "old");
        c.ExecSQL("INSERT INTO t(a, b) VALUES('two', 2);");
        c.ExecSQL("DELETE FROM t WHERE b = 2;");
        c.Close();
    }
    Security s(m_keys);
    s.Database = file;
    s.Password = "aes-256:wrong";
    s.ToPassword = "aes-256:new";
    const QByteArray before = ReadAll(file);
    // A wrong current password throws before anything is written: the file's bytes stay as they
    // were.
    EXPECT_THROW(s.ChangePassword(), DbError);
    EXPECT_EQ(ReadAll(file), before);

    s.Password = "aes-256:old";
    s.ChangePassword();
    // No temporary or other file is left beside the notebook.
    EXPECT_EQ(Entries(), QStringList{"a.qudbx"});

    auto fresh = std::make_shared<KeyCache>(kTestKdf); // no cached keys
    Connection c(fresh);
    Configure(c, file, "old");
    EXPECT_THROW(c.Open(), DbError);
    Configure(c, file, "new");
    // The b = 2 row was deleted, so only the first row remains.
    EXPECT_EQ(c.ExecSQLScalar("SELECT group_concat(a) FROM t").toString(), "one");
    // The autoincrement sequence survives the copy.
    c.ExecSQL("INSERT INTO t(a, b) VALUES('three', 3);");
    // Ids 1 and 2 were used and 2 deleted; the new id is 3 only when the sequence AUTOINCREMENT
    // keeps came along, since max(id) + 1 would give 2.
    EXPECT_EQ(c.ExecSQLScalar("SELECT id FROM t WHERE b = 3").toLongLong(), 3);
    c.Close();
}

TEST_F(DbTest, SetPasswordEncryptsAPlainFile)
{
    const QString plain = Path("plain.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(plain).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES('kept');", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    Security s(m_keys);
    s.Database = plain;
    s.Password = "aes-256:pw";
    s.SetPassword();
    EXPECT_EQ(s.CheckEncryption(), "aes-256");
    EXPECT_THROW(s.SetPassword(), DbError); // already encrypted
    Connection c(m_keys);
    Configure(c, plain, "pw");
    EXPECT_EQ(c.ExecSQLScalar("SELECT a FROM t").toString(), "kept");
}

TEST_F(DbTest, UnfinishedCreateLeavesNothing)
{
    const QString file = Path("a.qudbx");
    {
        Connection c(m_keys);
        DatabaseCreator creator(c, file, "pw");
        c.ExecSQL("CREATE TABLE t(a); INSERT INTO t VALUES(1);");
        // The failing statement throws but leaves the creator uncommitted.
        EXPECT_THROW(c.ExecSQL("CREATE TABLE broken("), DbError);
        // no Commit: the creator goes and takes its file along
    }
    // Nothing remains, not even the hidden file the creator was writing.
    EXPECT_TRUE(Entries().isEmpty());

    // A file that appears at the path meanwhile is not replaced.
    {
        Connection c(m_keys);
        DatabaseCreator creator(c, file, "pw");
        c.ExecSQL("CREATE TABLE t(a);");
        QFile other(file);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
        other.close();
        // Commit refuses to replace a file that appeared after the creator started, and leaves
        // that file as it is.
        EXPECT_THROW(creator.Commit(), DbError);
    }
    EXPECT_EQ(Entries(), QStringList{"a.qudbx"});
    EXPECT_EQ(ReadAll(file), QByteArray("someone else's"));

    Connection c(m_keys);
    // A creator cannot start on a path that already exists.
    EXPECT_THROW(DatabaseCreator(c, file, "pw"), DbError); // exists already
}

// Under the usual umask 022 the files of a notebook, temporaries and journals
// included, are still the owner's only while they are written.
TEST_F(DbTest, NotebookFilesAreTheOwnersOnlyWhileTheyAreWritten)
{
    // Under umask 022 a file created with the default mode would be 0644, so any 0600 seen comes
    // from the code itself.
    const mode_t saved = ::umask(022);
    auto modes = [this] {
        QStringList out;
        for (const QString& name : Entries()) {
            struct stat info {};
            EXPECT_EQ(::stat(QFile::encodeName(m_dir.filePath(name)).constData(), &info), 0);
            // Hidden working files carry a random part in their names, so they are listed as new
            // or rekey to keep the list comparable; modes are printed in octal.
            out << QStringLiteral("%1 %2").arg(name.contains(".new-") ? "new" : name.contains(".rekey-") ? "rekey" : name)
                       .arg(info.st_mode & 0777, 0, 8);
        }
        out.sort();
        return out;
    };
    const QString file = Path("a.qudbx");
    {
        Connection c(m_keys);
        DatabaseCreator creator(c, file, "pw");
        c.ExecSQL("CREATE TABLE t(a);");
        // An uncommitted write, so the working files are on disk while their modes are read.
        c.StartTransaction();
        c.ExecSQL("INSERT INTO t VALUES('secret');");
        const QStringList during = modes(); // the hidden file and its journal
        EXPECT_TRUE(during.contains("new 600")) << during.join(", ").toStdString();
        for (const QString& entry : during) {
            EXPECT_TRUE(entry.endsWith(" 600")) << entry.toStdString();
        }
        c.Commit();
        creator.Commit();
    }
    EXPECT_EQ(modes(), QStringList{"a.qudbx 600"});

    // A re-key keeps the earlier mode, narrow or not.
    for (const mode_t mode : {mode_t(0600), mode_t(0640)}) {
        // The mode is set before each re-key, and the new file must carry it over, 0640 included.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        Security s(m_keys);
        s.Database = file;
        s.Password = "aes-256:pw";
        s.ToPassword = "aes-256:pw";
        s.ChangePassword();
        EXPECT_EQ(modes(), QStringList{QStringLiteral("a.qudbx %1").arg(mode, 0, 8)});
    }
    ::umask(saved);
}

// The connection keeps its parameters, the password among them, in buffers
// of its own: clearing them wipes its copy and leaves the caller's text.
TEST_F(DbTest, ParametersAreTheConnectionsOwnCopies)
{
    const QString typed = QStringLiteral("the password");
    Connection c(m_keys);
    c.SetParam("Password", typed);
    // The stored password has its own buffer, not one shared with the caller's string.
    EXPECT_NE(c.Param("Password").constData(), typed.constData());
    c.SetParam("Password", QStringLiteral("another"));
    EXPECT_EQ(c.Param("Password"), "another");
    c.ClearParams();
    EXPECT_TRUE(c.Param("Password").isEmpty());
    // ClearParams wipes only the connection's copy.
    EXPECT_EQ(typed, "the password");
}

TEST_F(DbTest, QueriesBindWalkAndReadFields)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    Connection c(m_keys);
    Configure(c, file, "pw");
    const QString tricky = "it's \"quoted\"; DROP TABLE t; --";
    // ExecSQL returns the number of changed rows; the quotes and SQL in the bound text are stored
    // as text, not run.
    EXPECT_EQ(c.ExecSQL("INSERT INTO t(a, b) VALUES(:a, :b)", {{":a", tricky}, {":b", 2}}), 1);
    c.ExecSQL("INSERT INTO t(a, b) VALUES('12', 3), ('x1', 4), (NULL, NULL);");

    Query q(c, "SELECT a, b FROM t WHERE b >= :min ORDER BY id");
    q.Bind(":min", 2);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldText("a"), tricky);
    EXPECT_EQ(q.FieldInt("b"), 2);
    q.Next();
    // The column holds the text '12', and FieldInt converts decimal text.
    EXPECT_EQ(q.FieldInt("a"), 12); // decimal text reads as an integer
    EXPECT_EQ(q.FieldText("b"), "3");
    q.Next();
    EXPECT_THROW(q.FieldInt("a"), DbError); // not a decimal integer
    EXPECT_THROW(q.FieldText("nope"), DbError);
    q.Next();
    EXPECT_TRUE(q.Eof());
    q.Close();

    EXPECT_THROW(c.ExecSQL("SELECT 1; SELECT 2", {}), DbError); // one statement only
    // The statement names :a but only :b is given, so binding fails.
    EXPECT_THROW(c.ExecSQL("SELECT :a", {{":b", 1}}), DbError);
    // A query with no row gives a null value instead of throwing.
    EXPECT_TRUE(c.ExecSQLScalar("SELECT a FROM t WHERE b = 99").isNull());

    // Closing the connection ends an open query.
    Query open(c, "SELECT a FROM t");
    open.Open();
    c.Close();
    // Closing the connection ends the open query and leaves it at its end.
    EXPECT_FALSE(open.Active());
    EXPECT_TRUE(open.Eof());
}

// Statements are kept for reuse while the connection is open: a reused one
// starts with no bindings and no rows, survives its own failures and schema
// changes, and a second user of the same text gets a statement of its own.
TEST_F(DbTest, ReusedStatementsBehaveLikeFreshOnes)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    Connection c(m_keys);
    Configure(c, file, "pw");
    const QString insert = "INSERT INTO t(id, a, b) VALUES(:id, :a, :b)";
    EXPECT_EQ(c.ExecSQL(insert, {{":id", 10}, {":a", "x"}, {":b", 5}}), 1);
    // Id 10 already exists; the kept statement must be usable again after this failure.
    EXPECT_THROW(c.ExecSQL(insert, {{":id", 10}, {":a", "dup"}}), DbError); // primary key
    // Only :id is given, so a and b must come out NULL, not the earlier values.
    EXPECT_EQ(c.ExecSQL(insert, {{":id", 11}}), 1); // earlier values are not left bound
    EXPECT_EQ(c.ExecSQLScalar("SELECT count(*) FROM t WHERE id = 11 AND a IS NULL AND b IS NULL").toLongLong(), 1);
    // An unknown parameter name fails on a kept statement too.
    EXPECT_THROW(c.ExecSQL(insert, {{":nope", 1}}), DbError);

    // The same query text nested in itself.
    const QString byId = "SELECT a, b FROM t WHERE id >= :id ORDER BY id";
    Query outer(c, byId);
    outer.Bind(":id", 10);
    outer.Open();
    ASSERT_FALSE(outer.Eof());
    {
        // Runs while outer still sits on its first row; outer's row and position must survive it.
        Query inner(c, byId);
        inner.Bind(":id", 11);
        inner.Open();
        ASSERT_FALSE(inner.Eof());
        EXPECT_TRUE(inner.FieldIsNull("a"));
    }
    EXPECT_EQ(outer.FieldText("a"), "x");
    outer.Next();
    EXPECT_TRUE(outer.FieldIsNull("a"));
    outer.Next();
    EXPECT_TRUE(outer.Eof());
    outer.Close();

    // A kept statement follows a changed table.
    const QString all = "SELECT * FROM t WHERE id = 10";
    // The scalar is the first column, id, of the row with id 10.
    EXPECT_EQ(c.ExecSQLScalar(all).toLongLong(), 10);
    c.ExecSQL("ALTER TABLE t ADD COLUMN c TEXT DEFAULT 'new';");
    Query wide(c, all);
    wide.Open();
    // The new column c shows up for a statement text used before the change.
    EXPECT_EQ(wide.FieldText("c"), "new");
    wide.Close();

    // Many distinct statements, then the first ones again.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(c.ExecSQLScalar(QString("SELECT %1 + :n").arg(i), {{":n", 1}}).toLongLong(), i + 1);
    }
    EXPECT_EQ(c.ExecSQL(insert, {{":id", 12}, {":a", "late"}, {":b", 1}}), 1);

    // Another file under the same connection: nothing of the first is reused.
    const QString other = Path("b.qudbx");
    MakeNotebook(other, "pw2");
    c.Close();
    Configure(c, other, "pw2");
    // b.qudbx has one row and no id 10, so anything served from the first file's statements would
    // show here.
    EXPECT_EQ(c.ExecSQLScalar("SELECT count(*) FROM t").toLongLong(), 1);
    EXPECT_TRUE(c.ExecSQLScalar(all).isNull());
    Query narrow(c, all);
    narrow.Open();
    // This table has no column c, so a statement prepared on the first file must not be reused for
    // it.
    EXPECT_THROW(narrow.FieldText("c"), DbError);
}

TEST_F(DbTest, BatchesBindTheParametersEachStatementNames)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    Connection c(m_keys);
    Configure(c, file, "pw");
    // A comment line and two statements; each gets only the parameters it names, and the first
    // value is stored as text rather than run.
    c.ExecBatch("-- two rows\n"
                "INSERT INTO t(a, b) VALUES(:first, 10);\n"
                "INSERT INTO t(a, b) VALUES('fixed', :n);\n",
                {{":first", "x'); DROP TABLE t; --"}, {":n", 11}});
    EXPECT_EQ(c.ExecSQLScalar("SELECT group_concat(a || b, '|') FROM t WHERE b >= 10").toString(),
              "x'); DROP TABLE t; --10|fixed11");
    // A parameter named in the batch but missing from the values fails.
    EXPECT_THROW(c.ExecBatch("INSERT INTO t(a) VALUES(:missing);", {}), DbError);
}

// A write that fails says what stopped it, so that the window can name it.
TEST_F(DbTest, AFailedWriteTellsWhatStoppedIt)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    const auto faultOf = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const DbError& error) {
            return error.Fault();
        }
        ADD_FAILURE() << "the write did not fail";
        return DbFault::Other;
    };
    // 200000 characters, more than a few pages' worth, so the insert needs new pages.
    const Params big{{":a", QString(200000, QLatin1Char('x'))}};
    {
        SCOPED_TRACE("no room for the write");
        Connection c(m_keys);
        Configure(c, file, "pw");
        const qint64 pages = c.ExecSQLScalar("PRAGMA page_count").toLongLong();
        // Capping max_page_count at the current count leaves no room for new pages, which must
        // come back as DiskFull.
        c.ExecSQL(QStringLiteral("PRAGMA max_page_count = %1;").arg(pages));
        EXPECT_EQ(faultOf([&] { c.ExecSQL("INSERT INTO t(a) VALUES(:a)", big); }), DbFault::DiskFull);
    }
    {
        SCOPED_TRACE("a file that may not be written");
        Connection c(m_keys);
        Configure(c, file, "pw");
        // query_only makes any write fail, and that must come back as ReadOnly.
        c.ExecSQL("PRAGMA query_only = 1;");
        EXPECT_EQ(faultOf([&] { c.ExecSQL("INSERT INTO t(a) VALUES(:a)", big); }), DbFault::ReadOnly);
    }
    {
        SCOPED_TRACE("another program holds the file");
        // other gets a ConnectionLock of its own, as another program would share none with c.
        ConnectionLock otherLock;
        Connection other(m_keys, otherLock);
        Configure(other, file, "pw");
        other.ExecSQL("BEGIN IMMEDIATE;");
        Connection c(m_keys);
        Configure(c, file, "pw");
        EXPECT_EQ(faultOf([&] { c.ExecSQL("INSERT INTO t(a) VALUES(:a)", big); }), DbFault::Busy);
        other.ExecSQL("ROLLBACK;");
    }
    Connection c(m_keys);
    Configure(c, file, "pw");
    // None of the failed writes left a row.
    EXPECT_EQ(c.ExecSQLScalar("SELECT count(*) FROM t").toLongLong(), 1);
}

// Writes are gathered before they reach the system: one the system refuses
// there still fails its statement, and leaves the file as it was.
TEST_F(DbTest, AWriteTheSystemRefusesFailsAndLeavesTheFileAsItWas)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    Connection c(m_keys);
    Configure(c, file, "pw");
    for (int i = 0; i < 40; ++i) {
        // 40 rows of 4000 characters grow the file over many pages before the limit is taken from
        // its size.
        c.ExecSQL("INSERT INTO t(a) VALUES(:a)", {{":a", QString(4000, QLatin1Char('a' + i % 26))}});
    }
    const qint64 rows = c.ExecSQLScalar("SELECT count(*) FROM t").toLongLong();
    // No file may grow past the notebook's size: the journal of what is
    // there fits, the new pages do not.
    const qint64 size = QFileInfo(file).size();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past RLIMIT_FSIZE sends SIGXFSZ, which would end the process; ignored, the write
    // fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const QString big(300000, QLatin1Char('x'));
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "one statement");
        rlimit limited = before;
        // The soft limit is the notebook's current size, so no file may grow beyond it.
        limited.rlim_cur = rlim_t(size);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        bool failed = false;
        try {
            if (inTransaction) {
                c.ExecSQL("BEGIN;");
            }
            c.ExecSQL("INSERT INTO t(a) VALUES(:a)", {{":a", big}});
            if (inTransaction) {
                c.ExecSQL("COMMIT;");
            }
        } catch (const DbError&) {
            failed = true;
        }
        // Lifted before any check, so the checks, and a failing ASSERT, run without the limit.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_TRUE(failed) << "the write was reported done";
        // A failure inside the transaction may leave it open; ROLLBACK ends it, or throws when
        // nothing is open.
        try {
            c.ExecSQL("ROLLBACK;");
        } catch (const DbError&) {
            // no transaction was left open
        }
        // Row count and integrity are as they were before the write.
        EXPECT_EQ(c.ExecSQLScalar("SELECT count(*) FROM t").toLongLong(), rows);
        EXPECT_EQ(c.ExecSQLScalar("PRAGMA integrity_check").toString(), "ok");
    }
    std::signal(SIGXFSZ, oldHandler);
    // Once the system takes writes again, so does the connection.
    c.ExecSQL("INSERT INTO t(a) VALUES(:a)", {{":a", big}});
    Connection other(m_keys);
    Configure(other, file, "pw");
    // A second connection reads the new row, so it is in the file; its length is 300000.
    EXPECT_EQ(other.ExecSQLScalar("SELECT length(a) FROM t WHERE id = :id", {{":id", rows + 1}}).toLongLong(),
              big.size());
    EXPECT_EQ(other.ExecSQLScalar("PRAGMA integrity_check").toString(), "ok");
}

TEST_F(DbTest, TransactionsCommitOrRollBack)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    Connection c(m_keys);
    Configure(c, file, "pw");
    RunInTransaction(c, [&] { c.ExecSQL("INSERT INTO t(a) VALUES('in');"); });
    // The second insert names a missing table; RunInTransaction throws and rolls back the first
    // insert as well.
    EXPECT_THROW(RunInTransaction(c, [&] {
        c.ExecSQL("INSERT INTO t(a) VALUES('out');");
        c.ExecSQL("INSERT INTO nowhere VALUES(1);");
    }), DbError);
    EXPECT_FALSE(c.InTransaction());
    // Only 'one' from MakeNotebook and 'in' remain.
    EXPECT_EQ(c.ExecSQLScalar("SELECT group_concat(a) FROM t ORDER BY id").toString(), "one,in");

    // Closing with an open transaction rolls it back.
    c.StartTransaction();
    c.ExecSQL("INSERT INTO t(a) VALUES('lost');");
    c.Close();
    // Automatic connect reopens the file: 'lost' was rolled back, so 'one' and 'in' make 2 rows.
    EXPECT_EQ(c.ExecSQLScalar("SELECT count(*) FROM t").toLongLong(), 2);
}

TEST_F(DbTest, BulkPageCacheIsSizedForTheJobAndPutBack)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    Connection c(m_keys);
    Configure(c, file, "pw");
    const qint64 defaultSize = c.ExecSQLScalar("PRAGMA cache_size").toLongLong();
    // A positive cache_size counts pages and a negative one KiB. 64 MiB asked becomes -(64 << 10)
    // = -65536; -131072 KiB (128 MiB) is larger and stays; 100000 pages of 4096 bytes are about
    // 390 MiB, more than 64 MiB, so that stays too.
    const struct {
        const char* name;
        qint64 before; // the cache_size in force when the job starts
        qint64 bytes;  // the room the job asks for
        qint64 during;
    } cases[] = {
        {"a larger cache for the job", defaultSize, qint64(64) << 20, -(qint64(64) << 10)},
        {"never smaller than the one in force", -(qint64(128) << 10), qint64(64) << 20, -(qint64(128) << 10)},
        {"a size in pages is compared in bytes", 100000, qint64(64) << 20, 100000},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        c.ExecSQL(QStringLiteral("PRAGMA cache_size=%1").arg(row.before));
        {
            const PageCacheScope cache(c, row.bytes);
            EXPECT_EQ(c.ExecSQLScalar("PRAGMA cache_size").toLongLong(), row.during);
            RunInTransaction(c, [&] { c.ExecSQL("INSERT INTO t(a) VALUES('bulk');"); });
        }
        // The scope's end puts back exactly the value in force before it.
        EXPECT_EQ(c.ExecSQLScalar("PRAGMA cache_size").toLongLong(), row.before);
    }
    // A job whose connection closed (an error ended it) leaves the next
    // connection its default.
    {
        // The connection closes inside the scope; the scope's end must neither reconnect nor set
        // anything.
        const PageCacheScope cache(c, qint64(64) << 20);
        c.Close();
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.ExecSQLScalar("PRAGMA cache_size").toLongLong(), defaultSize);

    // A missing file gets kMinBytes.
    EXPECT_EQ(PageCacheScope::BytesForFile(Path("missing")), PageCacheScope::kMinBytes);
    // An existing file gets its size plus the extra asked for; 4 GiB extra is capped at kMaxBytes.
    EXPECT_EQ(PageCacheScope::BytesForFile(file, qint64(100) << 20), QFileInfo(file).size() + (qint64(100) << 20));
    EXPECT_EQ(PageCacheScope::BytesForFile(file, qint64(4) << 30), PageCacheScope::kMaxBytes);
}

TEST_F(DbTest, FileStampChangesWithEveryCommitOfAnyConnection)
{
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const QString file = Path(encrypted ? "a.qudbx" : "plain.db");
        if (encrypted) {
            MakeNotebook(file, "pw");
        } else {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b INT);",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        Connection c(m_keys);
        // Both connections share the key cache but act as separate users of the file.
        Connection other(m_keys); // another program on the same file
        for (Connection* each : {&c, &other}) {
            if (encrypted) {
                Configure(*each, file, "pw");
            } else {
                each->SetParam("DriverID", "SQLite");
                each->SetParam("Database", file);
            }
        }
        auto stamp = [&] {
            FileStampBytes bytes{};
            EXPECT_TRUE(c.FileStamp(&bytes));
            return bytes;
        };
        const FileStampBytes start = stamp();
        c.ExecSQL("INSERT INTO t(a) VALUES('mine');");
        const FileStampBytes mine = stamp();
        // A commit of c's own changes the stamp.
        EXPECT_NE(mine, start);
        c.ExecSQLScalar("SELECT count(*) FROM t");
        EXPECT_THROW(RunInTransaction(c, [&] {
            c.ExecSQL("INSERT INTO t(a) VALUES('undone');");
            c.ExecSQL("INSERT INTO nowhere VALUES(1);");
        }), DbError);
        c.Close();
        EXPECT_EQ(stamp(), mine) << "reads and a rollback leave it";
        other.ExecSQL("UPDATE t SET b = 2;");
        other.Close();
        // Read through c while other's commit happened on another connection.
        const FileStampBytes theirs = stamp();
        EXPECT_NE(theirs, mine) << "the other program's commit changes it";
        RunInTransaction(c, [&] {
            c.ExecSQL("INSERT INTO t(a) VALUES('held');");
            EXPECT_EQ(stamp(), theirs) << "inside a write, the file as it was";
        });
        // Once the transaction commits, the stamp moves on.
        EXPECT_NE(stamp(), theirs);
        c.Close();
    }
    FileStampBytes bytes{};
    // ReadFileStamp fails for a missing file.
    EXPECT_FALSE(ReadFileStamp(Path("missing"), &bytes));
}

TEST(ConnectionLockTest, HolderKeepsTheLockAcrossStatements)
{
    ConnectionLock lock;
    EXPECT_FALSE(lock.IsHeld());
    std::atomic<int> stage{0};
    std::thread holder([&] {
        // The holder keeps the lock for its whole scope, across all its steps.
        ConnectionLockHolder hold(lock);
        stage = 1;
        while (stage.load() != 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stage = 3;
    });
    while (stage.load() != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_TRUE(lock.IsHeldByOtherThread());
    // try_lock from this thread fails while the other thread holds the lock.
    EXPECT_FALSE(lock.try_lock());
    stage = 2;
    {
        // lock_guard blocks until the holder thread lets go; stage 3 shows it waited.
        std::lock_guard<ConnectionLock> guard(lock); // waits for the holder
        EXPECT_EQ(stage.load(), 3);
        EXPECT_TRUE(lock.IsHeld());
        EXPECT_FALSE(lock.IsHeldByOtherThread());
        ConnectionLockHolder again(lock); // recursive on the same thread
        EXPECT_TRUE(again.Holds());
    }
    holder.join();
    // Released once both holders on this thread have ended.
    EXPECT_FALSE(lock.IsHeld());
}

TEST_F(DbTest, StatementsOfAnotherThreadWaitForTheHolder)
{
    const QString file = Path("a.qudbx");
    MakeNotebook(file, "pw");
    ConnectionLock lock;
    Connection c(m_keys, lock);
    Configure(c, file, "pw");
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    // The thread holds the lock over two statements with a pause between them; a statement from
    // this thread must wait for both.
    std::thread sync([&] {
        ConnectionLockHolder hold(lock);
        held = true;
        c.ExecSQL("INSERT INTO t(a) VALUES('sync1');");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.ExecSQL("INSERT INTO t(a) VALUES('sync2');");
        done = true;
    });
    while (!held.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.ExecSQL("INSERT INTO t(a) VALUES('ui');");
    // done is already true, so the ui insert ran only after the holder let go.
    EXPECT_TRUE(done.load());
    sync.join();
    // The ids show the order: both sync rows, then ui.
    EXPECT_EQ(c.ExecSQLScalar("SELECT group_concat(a) FROM t ORDER BY id").toString(), "one,sync1,sync2,ui");
}

} // namespace
