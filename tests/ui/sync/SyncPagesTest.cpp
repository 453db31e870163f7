// The account, notebook and sync pages of the real window, against the
// loopback account service (HTTPS with its test CA) and the loopback data
// server, offscreen.
#include "HeldConnection.h"
#include "UiTestSupport.h"

#include "account/LoginSettings.h"
#include "LoopbackAccountSettings.h"
#include "LoopbackDataServer.h"
#include "LoopbackService.h"
#include "platform/db/Connection.h"
#include "settings/Settings.h"
#include "ui/sync/QrImageFetch.h"
#include "ui/sync/SyncDot.h"
#include "ui/sync/SyncOverlay.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <mutex>
#include <random>

namespace quillo::test {
namespace {

// Notebook uuids of 22 characters each for the scripted service answers.
const QString kBook = QStringLiteral("BookBookBookBookBook01");
const QString kOtherBook = QStringLiteral("OtherOtherOtherOther02");

// One entry of a notebook list as compact JSON, its image field empty.
QString NotebookJson(const QString& uuid, const QString& title, const QString& description)
{
    QJsonObject o{{"uuid", uuid}, {"title", title}, {"description", description}, {"image", ""}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Joins entries that are already JSON text into the list answer; no entries give an empty
// "notebooks" array.
QString NotebookList(const QStringList& items)
{
    return QStringLiteral("{\"notebooks\":[") + items.join(QLatin1Char(',')) + QStringLiteral("]}");
}

// The answer to a bind: its sync_site becomes the config's server, which the sign-in test checks
// after the choice.
QString BindJson(const QString& uuid = kBook, const QString& title = QStringLiteral("Book"))
{
    QJsonObject o{{"sync_site", "127.0.0.1"}, {"title", title}, {"uuid", uuid}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A black-and-white checkerboard of 8-pixel squares, saved as PNG bytes in memory.
QByteArray PngBytes(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Each band of 8 rows starts its black squares at x = 0 or x = 8 in turn: for y = 8, (8 / 8) %
    // 2 * 8 gives 8. The dy and dx bounds clip squares at the edge when side is no multiple of 8.
    for (int y = 0; y < side; y += 8)
        for (int x = (y / 8) % 2 * 8; x < side; x += 16)
            for (int dy = 0; dy < 8 && y + dy < side; ++dy)
                for (int dx = 0; dx < 8 && x + dx < side; ++dx)
                    image.setPixel(x + dx, y + dy, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A route with a base64 body in place of its text body, so binary bytes travel inside the JSON
// route list.
QJsonObject BinaryRoute(const QString& method, const QString& path, int status, const QByteArray& body)
{
    QJsonObject r = LoopbackService::Route(method, path, status);
    r.remove(QStringLiteral("body"));
    r.insert(QStringLiteral("body_b64"), QString::fromLatin1(body.toBase64()));
    return r;
}

// The state of a request that holds the store (on), or of none.
QuSyncState RequestRunning(bool on)
{
    // NotebookChoice stands for a request whose guard is up; the answers tests set it only for the
    // answer that raised it.
    return on ? QuSyncState::NotebookChoice : QuSyncState::Idle;
}

// Qt warnings fail the window tests.
QStringList* g_warnings = nullptr;
// Kept so that RecordWarnings still forwards every message to the handler that was there before.
QtMessageHandler g_previousHandler = nullptr;

// Every type other than debug and info is recorded while a test runs; with g_warnings null the
// message is only forwarded.
void RecordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && g_warnings)
        g_warnings->append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class SyncPagesTest : public ::testing::Test {
protected:
    // The service is started before its settings are made from it; every file is ready before a
    // test calls Start.
    void SetUp() override
    {
        ResetHome();
        ClearProxyEnvironment();
        ASSERT_TRUE(service.Start()) << service.Error().toStdString();
        m_saved = GetAccountSettings();
        ACCOUNT_SETTINGS settings = LoopbackSettings(service);
        // A longer read timeout than the other timeouts set in these tests.
        settings.accountReadTimeoutMs = 5000;
        OverrideAccountSettingsForTest(settings);
        // The list is set before the handler is installed, so no early warning is lost.
        g_warnings = &m_warnings;
        g_previousHandler = qInstallMessageHandler(RecordWarnings);
        // The callback takes the mutex because Log() reads the same list from the test thread.
        m_capture = std::make_unique<DebugLogCapture>([this](const QString& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log << line;
        });
        path = InProgramFolder(QStringLiteral("main.qudbx"));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        WriteLaterRunSettings(path);
    }
    // Waits for the window's tasks before destroying it, so no worker outlives the form. The
    // warning check comes last, so warnings from teardown count too.
    void TearDown() override
    {
        if (w.form)
            w.form->Tasks().WaitIdle();
        w.form.reset();
        m_capture.reset();
        qInstallMessageHandler(g_previousHandler);
        g_warnings = nullptr;
        OverrideAccountSettingsForTest(m_saved);
        EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join(QLatin1Char('\n')).toStdString();
    }

    // Session options aimed at the loopback data server, with its port and key.
    QuSyncOptions Options() const
    {
        QuSyncOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = server.Port();
        options.connectTimeoutMs = 3000;
        options.readTimeoutMs = 3000;
        options.publicKeyHex = server.PublicKeyHex();
        return options;
    }
    // The window over the notebook at path, its sessions pointed at the
    // loopback data server.
    void Start()
    {
        // The options are set before FormCreate, because opening the notebook may already start a
        // check against the server.
        w = MakeWindow();
        f().Sync().SetSyncOptions(Options());
        f().FormCreate();
        ASSERT_TRUE(f().Data().IsOpen());
    }
    TMainForm& f() { return *w.form; }
    void Idle() { f().Tasks().WaitIdle(); }
    // Replaces every route and forgets earlier requests, so RequestPaths then shows only what came
    // after.
    void Routes(const QList<QJsonObject>& routes)
    {
        QJsonArray array;
        for (const QJsonObject& r : routes)
            array.append(r);
        service.SetRoutes(array);
        service.ClearRequests();
    }
    // Each request as "METHOD path", in the order the service got them.
    QStringList RequestPaths() const
    {
        QStringList paths;
        for (const RecordedRequest& r : service.Requests())
            paths << r.method + QLatin1Char(' ') + r.path;
        return paths;
    }
    // An empty object when no request came or the last body is not a JSON object.
    QJsonObject LastBody() const
    {
        const auto requests = service.Requests();
        return requests.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests.last().body).object();
    }
    // Asserts inside a helper return only from it; callers that must stop wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Bind(const QString& token = QStringLiteral("tok"), const QString& uuid = kBook)
    {
        ASSERT_TRUE(f().Data().BindNotebook(BindJson(uuid), token));
    }
    // Signed in with the token "tok", bound to kBook or to no notebook.
    void SignedIn(bool bound)
    {
        if (bound)
            Bind();
        else
            ASSERT_TRUE(f().Data().BindNotebook(QStringLiteral("{}"), QStringLiteral("tok")));
    }
    // A bound notebook with no local change since its last sync, opened
    // again: the window starts its quiet check.
    void ReopenSynced()
    {
        Bind();
        // Marks the file as having no local change and gives it a nonzero sync time, the state in
        // which an open starts the quiet check.
        f().Connection().ExecSQL(QStringLiteral("UPDATE config SET value='1' WHERE name='synced'"));
        f().Connection().ExecSQL(QStringLiteral("UPDATE config SET value='77' WHERE name='synced_at'"));
        // Closed and opened again, so the open reads the values just written.
        f().Connection().Close();
        ASSERT_TRUE(f().OpenDatabase(path, QString()));
    }
    // Every toast key, in order, joined by commas.
    QString Toasts() const { return w.prompts->toastKeys.join(QLatin1Char(',')); }
    QListWidget* NotebookRows() { return Child<QListWidget>(f(), "listNotebooksSel"); }
    bool DotShown() { return !Child<QuSyncDot>(f(), "RoundRectSyncFlag")->isHidden(); }
    // The list page's turning sync button.
    bool Spinning() { return Child<QuSpinAnimation>(f(), "FloatAnimationSyncButton")->IsEnabled(); }
    QStringList Log() const
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        // A copy, so the caller reads it without the lock.
        return m_log;
    }
    // Processes events in 10 ms slices until done or the timeout; done() is asked once more at the
    // end, so a condition met at the last moment still counts.
    static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    LoopbackService service;
    LoopbackDataServer server;
    ModelNotebook model;
    Window w;
    QString path;

private:
    ACCOUNT_SETTINGS m_saved;
    QStringList m_warnings;
    mutable std::mutex m_logMutex;
    QStringList m_log;
    std::unique_ptr<DebugLogCapture> m_capture;
};

// ------------------------------------------------------------ the roads

TEST_F(SyncPagesTest, SignInChooseANotebookTypeItsPasswordAndSynchronise)
{
    // One local note, so the sync page counts one item and the first full sync uploads one record.
    AddNote(path, QString(), QStringLiteral("local note"));
    Start();
    ASSERT_EQ(f().UiState().RecordCount, 1);

    // No token: the sync page with the account login.
    Child<QToolButton>(f(), "toolSync")->click();
    ASSERT_EQ(f().CurrentPageCode(), QuPageSync);
    EXPECT_FALSE(Child<QWidget>(f(), "LayoutAccountLogin")->isHidden());
    EXPECT_TRUE(Child<QWidget>(f(), "LayoutWechat")->isHidden());
    EXPECT_EQ(Child<QLabel>(f(), "LabelSync")->text(), QStringLiteral("1 ") + f().Tr(QStringLiteral("SyncItems")));

    // The sign-in answer's authorization header becomes the token, and the same chain fetches the
    // notebook list.
    Routes({LoopbackService::Route("POST", "/api/a/auth/login", 202, "{\"nickname\":\"me\"}",
                                   {"authorization: tok-login"}),
            LoopbackService::Route("GET", "/api/a/notebooks", 200,
                                   NotebookList({NotebookJson(kBook, "Book", "my notes"),
                                                 NotebookJson(kOtherBook, "<b>Other</b>", "")}))});
    Child<QLineEdit>(f(), "EditSyncAccount")->setText(QStringLiteral("me@example.org"));
    Child<QLineEdit>(f(), "EditSyncPassword")->setText(QStringLiteral("secret \"pw\""));
    Child<QPushButton>(f(), "BtnSync")->click();
    // Waits for both requests of the chain, the sign-in and the list.
    Idle();
    ASSERT_EQ(f().CurrentPageCode(), QuPageNotebooks);
    ASSERT_EQ(NotebookRows()->count(), 2);
    EXPECT_EQ(NotebookRows()->item(0)->text(), QStringLiteral("Book"));
    EXPECT_EQ(NotebookRows()->item(0)->data(kRoleDetail).toString(), QStringLiteral("my notes"));
    // A title with markup stays as the text the server sent.
    EXPECT_EQ(NotebookRows()->item(1)->text(), QStringLiteral("<b>Other</b>"));
    EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("tok-login"));
    const auto requests = service.Requests();
    // Exactly the sign-in and the list, nothing more.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(requests[0].body).object().value("account").toString(),
              QStringLiteral("me@example.org"));
    // The list request carries the token that the sign-in answer brought.
    EXPECT_EQ(requests[1].Header(QStringLiteral("Authorization")), QStringLiteral("tok-login"));

    // Choose: the server notebook wants its password first.
    Routes({LoopbackService::Route("POST", "/api/a/notebooks/default", 202, BindJson(),
                                   {"authorization: tok-bound"}),
            LoopbackService::Route("POST", "/api/a/notebooks/renew", 202, "", {"authorization: tok-renewed"})});
    // The first session ends with a status the window answers with the renewal page, as the next
    // checks show.
    Script wantsPassword;
    wantsPassword.status = 1003;
    server.Push(wantsPassword);
    // Choosing raises the guard at once, before the bind's answer arrives.
    f().Sync().Notebooks().listNotebooksSelItemClick(NotebookRows()->item(0));
    EXPECT_TRUE(f().Sync().HoldsStore());
    Idle();
    EXPECT_EQ(f().CurrentPageCode(), QuPageRenewNotebook);
    EXPECT_EQ(Child<QLabel>(f(), "LabelInputPwd")->text(), QStringLiteral("Book"));
    EXPECT_FALSE(f().Sync().HoldsStore());
    EXPECT_FALSE(Spinning());
    // The bind is stored before the password page, with the notebook's uuid and server.
    EXPECT_EQ(f().Data().GetConfig()->notebook_uuid, kBook);
    EXPECT_EQ(f().Data().GetConfig()->server, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(Child<QLabel>(f(), "ListBoxGroupHeaderOption")->text().endsWith(QStringLiteral(" -> Book")));
    // One session so far, with the bind's token, and nothing uploaded.
    ASSERT_EQ(server.WaitSessions(1).size(), 1u);
    EXPECT_EQ(server.Sessions()[0].hello.token, "tok-bound");
    EXPECT_FALSE(server.Sessions()[0].uploaded);

    // Typed: the renewal's token, then the full sync against the model.
    server.UseModel(&model);
    Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("notebook password"));
    Child<QPushButton>(f(), "ButtonInputPwd")->click();
    Idle();
    // The renewal request sends the typed password.
    EXPECT_EQ(LastBody().value("password").toString(), QStringLiteral("notebook password"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSyncSuccess"));
    EXPECT_FALSE(f().Sync().HoldsStore());
    EXPECT_FALSE(DotShown());
    EXPECT_TRUE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
    EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("tok-renewed"));
    // A finished sync stores a nonzero sync time and marks the file synced.
    EXPECT_NE(f().Data().GetConfig()->synced_at, 0);
    EXPECT_EQ(f().Data().GetConfig()->synced, 1);
    EXPECT_EQ(model.Records().size(), 1u);
    // The sync after the renewal sends the renewal's token.
    EXPECT_EQ(server.Sessions().back().hello.token, "tok-renewed");
    EXPECT_EQ(Child<QuRecordListView>(f(), "ListViewRecords")->count(), 1);

    // A record changed here: the dot, then a sync clears it.
    QuRecord record;
    record.doc = QStringLiteral("second note");
    // Created straight in the store, so UpdateSyncDot is called by hand to show the dot.
    ASSERT_EQ(f().Data().CreateRecord(record), QuResultDone);
    f().UpdateSyncDot();
    EXPECT_TRUE(DotShown());
    Child<QToolButton>(f(), "toolSync")->click();
    // Spinning right after the click, before the sync's answer.
    EXPECT_TRUE(Spinning());
    EXPECT_TRUE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden()); // the list page shows the turning button instead
    Idle();
    EXPECT_FALSE(DotShown());
    EXPECT_FALSE(Spinning());
    EXPECT_EQ(model.Records().size(), 2u);
    EXPECT_EQ(Child<QuRecordListView>(f(), "ListViewRecords")->count(), 2);
    EXPECT_EQ(f().UiState().RecordCount, 2);

    // The next open of the file sees what the syncs stored.
    const int32_t syncedAt = f().Data().GetConfig()->synced_at;
    const std::size_t sessionsBefore = server.Sessions().size();
    // The file is marked synced and holds a token, so this open starts a quiet check.
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    EXPECT_EQ(f().Data().GetConfig()->synced_at, syncedAt);
    EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("tok-renewed"));
    Idle();
    // The server records the check only after the client has gone.
    const auto sessions = server.WaitSessions(sessionsBefore + 1);
    ASSERT_EQ(sessions.size(), sessionsBefore + 1);
    EXPECT_EQ(sessions.back().hello.kind, QuSync::kCheck);
    // The check sends the sync time stored by the last sync.
    EXPECT_EQ(sessions.back().hello.syncedAt, static_cast<uint32_t>(syncedAt));
    EXPECT_FALSE(DotShown());
}

TEST_F(SyncPagesTest, QrCodeLogin)
{
    Start();
    // A 120-pixel picture: the label keeps its own 200 by 200 size while the pixmap keeps 120 by
    // 120.
    const QByteArray png = PngBytes(120);
    // The picture's address is on the service's own host, so its fetch is recorded with the other
    // requests.
    const QString address = QStringLiteral("https://%1/qr/code.png").arg(service.Host());
    // The 204 of the poll means not scanned yet, so the window starts the poll timer again.
    Routes({LoopbackService::Route("POST", "/api/a/wechat/qrcode/login", 200, address),
            BinaryRoute("GET", "/qr/code.png", 200, png),
            LoopbackService::Route("POST", "/api/a/wechat/login/subscribe", 204)});
    f().ShowPage(QuPageSync);
    Child<QPushButton>(f(), "ButtonWechatLogin")->click();
    EXPECT_TRUE(Child<QWidget>(f(), "LayoutAccountLogin")->isHidden());
    EXPECT_FALSE(Child<QWidget>(f(), "LayoutWechat")->isHidden());
    Idle();
    // Request, picture, one poll; the 204 starts the timer again.
    EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/wechat/qrcode/login", "GET /qr/code.png",
                                           "POST /api/a/wechat/login/subscribe"}));
    ASSERT_FALSE(Child<QLabel>(f(), "ImageQrcode")->pixmap().isNull());
    EXPECT_EQ(Child<QLabel>(f(), "ImageQrcode")->pixmap().size(), QSize(120, 120));
    EXPECT_EQ(Child<QLabel>(f(), "ImageQrcode")->size(), QSize(200, 200));
    EXPECT_TRUE(Child<QTimer>(f(), "TimerQrcode")->isActive());
    // One poll every 3600 ms.
    EXPECT_EQ(Child<QTimer>(f(), "TimerQrcode")->interval(), 3600);

    // The timer polls once; a 204 on another page does not start it again.
    f().toolBackClick();
    // Leaving the page stops the timer.
    EXPECT_FALSE(Child<QTimer>(f(), "TimerQrcode")->isActive());
    service.ClearRequests();
    // A poll run by hand still sends one request, but its 204 no longer starts the timer.
    f().Sync().TimerQrcodeTimer();
    Idle();
    EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/wechat/login/subscribe"}));
    EXPECT_FALSE(Child<QTimer>(f(), "TimerQrcode")->isActive());

    // Nor in the account layout of the page.
    f().ShowPage(QuPageSync);
    Idle();
    // The same holds once the page shows the account layout.
    Child<QPushButton>(f(), "ButtonAccountLogin")->click();
    EXPECT_FALSE(Child<QTimer>(f(), "TimerQrcode")->isActive());
    f().Sync().TimerQrcodeTimer();
    Idle();
    EXPECT_FALSE(Child<QTimer>(f(), "TimerQrcode")->isActive());

    // Scanned: 202 signs in and lists the notebooks, of which there are none.
    Routes({LoopbackService::Route("POST", "/api/a/wechat/qrcode/login", 200, address),
            BinaryRoute("GET", "/qr/code.png", 200, png),
            LoopbackService::Route("POST", "/api/a/wechat/login/subscribe", 202, "{\"nickname\":\"me\"}",
                                   {"authorization: tok-wechat"}),
            LoopbackService::Route("GET", "/api/a/notebooks", 200, NotebookList({}))});
    Child<QPushButton>(f(), "ButtonWechatLogin")->click();
    Idle();
    EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("tok-wechat"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageNotebooks);
    // An empty list hides the notebook rows.
    EXPECT_TRUE(NotebookRows()->isHidden());
    EXPECT_FALSE(Child<QTimer>(f(), "TimerQrcode")->isActive());

    // The first notebook made here shows the list again.
    Routes({LoopbackService::Route("POST", "/api/a/notebooks", 200, NotebookJson(kBook, "New", "made here"))});
    // The title the stub types into the input prompt.
    w.prompts->inputAnswers = {QStringLiteral("New")};
    Child<QToolButton>(f(), "toolNotebook")->click();
    Idle();
    EXPECT_EQ(LastBody().value("title").toString(), QStringLiteral("New"));
    // Request 0 is the create request, since Routes cleared the earlier ones, and it carries the
    // signed-in token.
    EXPECT_EQ(service.Requests().value(0).Header(QStringLiteral("Authorization")), QStringLiteral("tok-wechat"));
    EXPECT_FALSE(NotebookRows()->isHidden());
    ASSERT_EQ(NotebookRows()->count(), 1);
    EXPECT_EQ(NotebookRows()->item(0)->text(), QStringLiteral("New"));
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSuccess"));
}

TEST_F(SyncPagesTest, AQrPictureThatCannotBeShownIsOnlyLogged)
{
    Start();
    // Each row is a picture address the service answers with, and what that address then serves.
    struct Row {
        const char* name;
        QString address;   // the service's answer; %1 = its host
        QJsonObject route; // what the picture's address serves
        bool fetched;      // a request reached the service
    } rows[] = {
        {"file address", QStringLiteral("file:///etc/passwd"), {}, false},
        {"other scheme", QStringLiteral("ftp://%1/qr.png"), {}, false},
        {"no host", QStringLiteral("https:///qr.png"), {}, false},
        {"not a picture", QStringLiteral("https://%1/qr.png"),
         LoopbackService::Route("GET", "/qr.png", 200, "<html><body>scan me</body></html>"), true},
        {"a vector document", QStringLiteral("https://%1/qr.png"),
         LoopbackService::Route("GET", "/qr.png", 200,
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"),
         true},
        {"too large", QStringLiteral("https://%1/qr.png"),
         [] {
             QJsonObject r = LoopbackService::Route("GET", "/qr.png", 200);
             r.insert(QStringLiteral("body_fill"), QJsonObject{{"byte", 66}, {"count", 2 * 1024 * 1024}});
             return r;
         }(),
         true},
        {"missing", QStringLiteral("https://%1/qr.png"), LoopbackService::Route("GET", "/qr.png", 404), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The placeholder is filled only where there is one, since QString::arg on text without
        // one prints a Qt warning, and any warning fails these tests.
        const QString address = row.address.contains(QLatin1String("%1")) ? row.address.arg(service.Host())
                                                                          : row.address;
        QList<QJsonObject> routes{LoopbackService::Route("POST", "/api/a/wechat/qrcode/login", 200, address)};
        if (!row.route.isEmpty())
            routes << row.route;
        Routes(routes);
        // Only log lines written after this point count for the row.
        const int logged = Log().size();
        // Showing the sync page with this layout starts the QR request.
        f().Sync().ShowLoginLayout(true);
        f().ShowPage(QuPageSync);
        Idle();
        QStringList expected{"POST /api/a/wechat/qrcode/login"};
        if (row.fetched)
            expected << "GET /qr.png";
        EXPECT_EQ(RequestPaths(), expected); // and no poll
        // No pixmap and no polling for a picture that was refused.
        EXPECT_TRUE(Child<QLabel>(f(), "ImageQrcode")->pixmap().isNull());
        EXPECT_FALSE(Child<QTimer>(f(), "TimerQrcode")->isActive());
        EXPECT_TRUE(Log().mid(logged).join(QLatin1Char('\n')).contains(QStringLiteral("QR code picture")));
        // The failure is only logged; no toast is shown.
        EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
        // Leaves the page, so the next row shows it afresh.
        f().toolBackClick();
    }
}

TEST(QrImageDecodeTest, OnlyRasterPicturesWithinTheirSizeAreDecoded)
{
    QString error;
    // The same picture passes a limit of 2048 and fails a limit of 63.
    EXPECT_FALSE(DecodeQrImage(PngBytes(64), 2048, &error).isNull()) << error.toStdString();
    EXPECT_TRUE(DecodeQrImage(PngBytes(64), 63, &error).isNull());
    // A vector document and empty bytes are refused at the same limit.
    EXPECT_TRUE(DecodeQrImage(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), 2048, &error).isNull());
    EXPECT_TRUE(DecodeQrImage(QByteArray(), 2048, &error).isNull());
    // Only http and https addresses pass, whatever the case of the scheme.
    for (const char* address : {"http://example.org/a.png", "HTTPS://example.org/a.png"})
        EXPECT_TRUE(IsQrImageAddress(QLatin1String(address))) << address;
    for (const char* address : {"file:///tmp/a.png", "data:image/png;base64,AAAA", "javascript:x", "a.png", ""})
        EXPECT_FALSE(IsQrImageAddress(QLatin1String(address))) << address;
}

// -------------------------------------------------------- the sync button

TEST_F(SyncPagesTest, TheSyncButtonGoesWhereTheConfigLeadsIt)
{
    Start();
    // Answers the list request of the row that has a token but no server.
    Routes({LoopbackService::Route("GET", "/api/a/notebooks", 200, NotebookList({NotebookJson(kBook, "Book", "")}))});
    struct Row {
        const char* name;
        const char* token;
        const char* server;
        bool drawer;
        int page;            // where the window is after the click and the answers
        const char* request; // the account request it made
        bool syncs;
    } rows[] = {
        {"drawer open", "tok", "127.0.0.1", true, QuPageList, nullptr, false},
        {"no token", "", "", false, QuPageSync, nullptr, false},
        {"no server", "tok", "", false, QuPageNotebooks, "GET /api/a/notebooks", false},
        {"both", "tok", "127.0.0.1", false, QuPageList, nullptr, true},
    };
    // Ends the syncing row's session with a status the window answers with "msgNoNotebooks".
    Script refused;
    refused.status = 1005;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f().ShowPage(QuPageList);
        // Each row binds again with its own token and server; the uuid is kBook every time.
        ASSERT_TRUE(f().Data().BindNotebook(
            QStringLiteral("{\"sync_site\":\"%1\",\"title\":\"Book\",\"uuid\":\"%2\"}").arg(row.server, kBook),
            row.token));
        // With the drawer open, the click only closes it and stays on the list.
        if (row.drawer)
            f().ShowDrawer();
        service.ClearRequests();
        w.prompts->toastKeys.clear();
        const std::size_t sessions = server.Sessions().size();
        if (row.syncs)
            server.Push(refused);
        f().toolSyncClick();
        // Guard and turning button are up right after the click only when the click starts a sync.
        EXPECT_EQ(f().Sync().HoldsStore(), row.syncs);
        EXPECT_EQ(Spinning(), row.syncs);
        Idle();
        EXPECT_TRUE(Child<QuDrawer>(f(), "MultiViewMain")->isHidden());
        EXPECT_EQ(f().CurrentPageCode(), row.page);
        EXPECT_EQ(RequestPaths(), row.request ? QStringList{row.request} : QStringList());
        // Waits for one more session only where a sync ran, so a missing session fails and an
        // extra one is counted.
        EXPECT_EQ(server.WaitSessions(sessions + (row.syncs ? 1 : 0)).size(), sessions + (row.syncs ? 1 : 0));
        EXPECT_EQ(Toasts(), row.syncs ? QStringLiteral("msgNoNotebooks") : QString());
        EXPECT_FALSE(f().Sync().HoldsStore());
    }
}

TEST_F(SyncPagesTest, AFullSyncFromAnotherPageShowsTheTurningOverlay)
{
    Start();
    Bind();
    // The session stalls at its start until the server's 1500 ms limit, long enough to act while
    // the sync runs; it then fails.
    Script stall;
    stall.onHello = Act::Stall;
    server.SetStallLimit(1500);
    server.Push(stall);
    // Started from the notebooks page, where the overlay turns instead of the list page's button.
    f().ShowPage(QuPageNotebooks);
    f().Sync().StartSync();
    EXPECT_FALSE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
    EXPECT_TRUE(Child<QuSpinAnimation>(f(), "FloatAnimationSyncPage")->IsEnabled());
    EXPECT_TRUE(Child<QuSpinAnimation>(f(), "FloatAnimationSyncButton")->IsEnabled());
    // While it holds the store the drawer opens no other notebook.
    w.prompts->toastKeys.clear();
    // Opening another notebook from the drawer is refused while the sync holds the store.
    f().ListBoxItemOpenClick();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSyncing"));
    Idle();
    EXPECT_TRUE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
    EXPECT_FALSE(Child<QuSpinAnimation>(f(), "FloatAnimationSyncPage")->IsEnabled());
    EXPECT_FALSE(Spinning());
    EXPECT_FALSE(f().Sync().HoldsStore());
    EXPECT_EQ(f().CurrentPageCode(), QuPageNotebooks);
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("unknown-error"));
}

// ------------------------------------------------------ the sync answers

TEST_F(SyncPagesTest, FullSyncAnswers)
{
    Start();
    struct Row {
        const char* name;
        Script script;
        // The page the window must end on; -1 means it stays where the sync started.
        int page;          // -1: the page it started on (the notebooks)
        const char* toast; // the last toast
        bool signedOut;
        const char* request;
    } rows[] = {
        {"wants the password", [] { Script s; s.status = 1003; return s; }(), QuPageRenewNotebook, nullptr, false, nullptr},
        {"signed out by the server", [] { Script s; s.status = 1010; return s; }(), -1, "account-unlogined", true,
         nullptr},
        {"server data that does not parse", [] { Script s; s.json = "{not json"; return s; }(), -1,
         "msgInvalidServerData", false, nullptr},
        {"upload refused", [] { Script s; s.json = ModelNotebook().ServerUpdateFor(0); s.ackSyncedAt = 0; return s; }(), -1,
         "msgUpdateClient", false, nullptr},
        {"no notebooks", [] { Script s; s.status = 1005; return s; }(), -1, "msgNoNotebooks", false, nullptr},
        {"unknown code", [] { Script s; s.status = 1001; return s; }(), -1, "unknown-error", false, nullptr},
        {"connection closed", [] { Script s; s.onHello = Act::Close; return s; }(), -1, "unknown-error", false,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bound again each row, which also brings back the token a signed-out row removed.
        Bind();
        f().ShowPage(QuPageNotebooks);
        w.prompts->toastKeys.clear();
        server.Push(row.script);
        f().Sync().StartSync();
        Idle();
        EXPECT_FALSE(f().Sync().HoldsStore());
        EXPECT_FALSE(Spinning());
        EXPECT_TRUE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
        EXPECT_EQ(f().CurrentPageCode(), row.page < 0 ? QuPageNotebooks : row.page);
        EXPECT_EQ(w.prompts->LastToast(), row.toast ? QString::fromLatin1(row.toast) : QString());
        EXPECT_EQ(f().Data().GetConfig()->token.isEmpty(), row.signedOut);
        // None of these syncs finished, so no row stores a sync time.
        EXPECT_EQ(f().Data().GetConfig()->synced_at, 0);
    }
}

TEST_F(SyncPagesTest, ARefusedNotebookIsRenewedOnceForOneSync)
{
    Start();
    Bind();
    // Two sessions, both ending with the status that asks for a renewal.
    Script renew;
    renew.status = 1016;
    server.Push(renew);
    server.Push(renew);
    // The renewal's token is checked in the second session.
    Routes({LoopbackService::Route("POST", "/api/a/notebooks/renew", 202, "", {"authorization: tok-2"})});
    f().toolSyncClick();
    Idle();
    // Renewed once with an empty password, synced again, refused again: the
    // toast instead of a third round.
    EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/notebooks/renew"}));
    EXPECT_EQ(LastBody().value("password").toString(), QString());
    EXPECT_EQ(server.WaitSessions(2).size(), 2u);
    EXPECT_EQ(server.Sessions()[1].hello.token, "tok-2");
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("unknown-error"));
    EXPECT_FALSE(f().Sync().HoldsStore());

    // A later sync may renew again.
    server.Push(renew);
    // A 403 to the renewal leads to the renewal page.
    Routes({LoopbackService::Route("POST", "/api/a/notebooks/renew", 403)});
    f().toolSyncClick();
    Idle();
    // The later sync renewed once more, so the limit holds for one sync, not for the window.
    EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/notebooks/renew"}));
    EXPECT_EQ(f().CurrentPageCode(), QuPageRenewNotebook);
}

TEST_F(SyncPagesTest, ChecksOnlySetTheDot)
{
    Start();
    // Each row is a check's answer: its status and its flag of server changes.
    struct Row {
        const char* name;
        int32_t status;
        uint8_t flag;
        bool dot;
    } rows[] = {
        {"server changes", 6666, 1, true},
        {"none", 6666, 0, false},
        {"server refuses", 1010, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Script check;
        check.status = row.status;
        check.flag = row.flag;
        server.Push(check);
        w.prompts->toastKeys.clear();
        // Reopening the synced file starts the quiet check this row's script answers.
        ReopenSynced();
        // A check raises neither the guard nor the turning button.
        EXPECT_FALSE(f().Sync().HoldsStore());
        EXPECT_FALSE(Spinning());
        Idle();
        EXPECT_EQ(server.Sessions().back().hello.kind, QuSync::kCheck);
        EXPECT_EQ(DotShown(), row.dot);
        // The dot follows the stored need to sync, not only the widget.
        EXPECT_EQ(f().Data().NeedsSync(), row.dot);
        EXPECT_EQ(f().CurrentPageCode(), QuPageList);
        EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
        // Even the status that signs out a full sync leaves the token in place after a check.
        EXPECT_FALSE(f().Data().GetConfig()->token.isEmpty());
        EXPECT_FALSE(f().Sync().HoldsStore());
    }
    // A notebook with local changes, or without a token, is not checked.
    const std::size_t connections = server.Connections();
    // A file with local changes shows the dot from its own mark when opened and starts no check.
    f().Data().MarkUnsynced();
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    EXPECT_TRUE(DotShown());
    // Signed out but marked synced, so only the missing token stops the check.
    f().Data().SignOut();
    f().Connection().ExecSQL(QStringLiteral("UPDATE config SET value='1' WHERE name='synced'"));
    f().Connection().Close();
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    Idle();
    EXPECT_EQ(server.Connections(), connections);
}

TEST_F(SyncPagesTest, ACheckAnsweringDuringAFullSyncLeavesTheGuardUp)
{
    Start();
    // The first session is the check, answered with server changes; the second is the full sync,
    // which stalls and then fails.
    Script check;
    check.flag = 1;
    server.Push(check);
    Script stall;
    stall.onHello = Act::Stall;
    server.SetStallLimit(1500);
    server.Push(stall);
    ReopenSynced();
    // The check has been answered; its result waits for this thread.
    ASSERT_EQ(server.WaitSessions(1).size(), 1u);
    f().toolSyncClick();
    ASSERT_TRUE(f().Sync().HoldsStore());
    // Events are pumped until the check's result shows the dot while the full sync is still
    // running.
    ASSERT_TRUE(PumpUntil([&] { return DotShown(); }));
    EXPECT_TRUE(f().Sync().HoldsStore());
    EXPECT_TRUE(Spinning());
    w.prompts->toastKeys.clear();
    // The guard the full sync raised still refuses an add.
    f().toolAddClick();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSyncing"));
    Idle();
    // Only the full sync's own end lifts the guard; it failed, so the
    // server's changes are still to fetch.
    EXPECT_FALSE(f().Sync().HoldsStore());
    EXPECT_FALSE(Spinning());
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("unknown-error"));
    EXPECT_TRUE(DotShown());
}

TEST_F(SyncPagesTest, ACheckForANotebookNoLongerOpenIsDropped)
{
    const QString other = InProgramFolder(QStringLiteral("other.qudbx"));
    ASSERT_TRUE(MakeNotebook(other, QString()));
    Start();
    // The other notebook has no change of its own to sync.
    ASSERT_TRUE(f().OpenDatabase(other, QString()));
    f().Connection().ExecSQL(QStringLiteral("UPDATE config SET value='1' WHERE name='synced'"));
    f().Connection().Close();
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    Script check;
    check.flag = 1;
    server.Push(check);
    // Starts a check for path; the answer arrives while path is still open.
    ReopenSynced();
    ASSERT_EQ(server.WaitSessions(1).size(), 1u);
    // The window switches files before the answer is handled, so the answer belongs to a notebook
    // no longer open.
    ASSERT_TRUE(f().OpenDatabase(other, QString()));
    Idle();
    EXPECT_FALSE(DotShown());
    EXPECT_FALSE(f().Data().NeedsSync());
    EXPECT_TRUE(Log().join(QLatin1Char('\n')).contains(QStringLiteral("no longer open")));
    // The first notebook kept its mark of no local change.
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    // The dropped answer wrote nothing into the first file.
    EXPECT_EQ(f().Data().GetConfig()->synced, 1);
    Idle();
}

TEST_F(SyncPagesTest, ChangesLeftPendingKeepTheDot)
{
    AddNote(path, QString(), QStringLiteral("local"));
    Start();
    Bind();
    // The model refuses every upload: the sync still succeeds, but the local changes stay.
    model.writeable = false;
    server.UseModel(&model);
    f().Data().MarkUnsynced();
    f().toolSyncClick();
    Idle();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSyncSuccess"));
    EXPECT_TRUE(DotShown());
    // The file stays marked unsynced while its sync time is set.
    EXPECT_EQ(f().Data().GetConfig()->synced, 0);
    EXPECT_NE(f().Data().GetConfig()->synced_at, 0);
    EXPECT_TRUE(model.Records().empty());
    // The next open finds the mark too, and runs no check.
    const std::size_t connections = server.Connections();
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    Idle();
    EXPECT_EQ(f().Data().GetConfig()->synced, 0);
    EXPECT_TRUE(DotShown());
    // The unsynced mark stops the check on reopening: no new connection.
    EXPECT_EQ(server.Connections(), connections);
}

// Notes of hex digits from a fixed seed: text that compresses only by half.
QString HexNote(const QString& title, int digits, unsigned seed)
{
    // A fixed seed gives the same text every run.
    std::mt19937 rng(seed);
    QString text = title + QLatin1Char('\n');
    for (int i = 0; i < digits; ++i)
        text += QLatin1Char("0123456789abcdef"[rng() % 16]);
    return text;
}

TEST_F(SyncPagesTest, ASyncOfSeveralRoundsTellsWhatItLeftOutOnceAtItsEnd)
{
    // Uploads of at most 6 KiB, so that a few notes need several rounds.
    struct Row {
        const char* name;
        int notes;          // notes of 2,000 hex digits
        bool huge;          // and one of 20,000 that fits in no upload
        bool nulRecord;     // a scripted server sends a record holding a NUL
        const char* toast;
        const char* text;   // in the toast's text
        bool dot;
    } rows[] = {
        {"changes that need several rounds", 20, false, false, "msgSyncSuccess", "", false},
        {"a record larger than any upload", 3, true, false, "SyncTooLarge", "Huge note", true},
        {"a server record that cannot be stored", 0, false, true, "SyncNotStored", "1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new window over a new file.
        w.form.reset();
        // The row's index, from the pointer difference, names the file: rounds-0.qudbx to
        // rounds-2.qudbx.
        path = InProgramFolder(QStringLiteral("rounds-%1.qudbx").arg(&row - rows));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        WriteLaterRunSettings(path);
        // Notes are written before Start, so the window opens the file with them.
        for (int i = 0; i < row.notes; ++i)
            AddNote(path, QString(), HexNote(QStringLiteral("Note %1").arg(i), 2000, unsigned(i)));
        if (row.huge)
            AddNote(path, QString(), HexNote(QStringLiteral("Huge note"), 20000, 99));
        ModelNotebook book;
        // No model: one scripted answer sends two records, the first with a NUL in its doc, and
        // acknowledges with a nonzero sync time.
        if (row.nulRecord) {
            server.UseModel(nullptr);
            Script s;
            s.json = "{\"is_writeable\":1,\"records\":[{\"uuid\":\"NNNNNNNNNNNNNNNNNNNNN1\",\"title\":\"N\","
                     "\"doc\":\"n\\u0000l\"},{\"uuid\":\"GGGGGGGGGGGGGGGGGGGGG1\",\"title\":\"Good\",\"doc\":\"good\"}]}";
            s.ackSyncedAt = 900;
            server.Push(s);
        } else {
            server.UseModel(&book);
        }
        Start();
        // The full options are copied and only the upload limit is lowered, since SetSyncOptions
        // takes them whole.
        QuSyncOptions options = Options();
        options.maxUploadBytes = 6 * 1024;
        f().Sync().SetSyncOptions(options);
        Bind();
        // Marked unsynced, so the sync has local changes to upload.
        f().Data().MarkUnsynced();
        const std::size_t connections = server.Connections();
        w.prompts->toastKeys.clear();
        w.prompts->toastTexts.clear();
        f().toolSyncClick();
        Idle();
        EXPECT_FALSE(f().Sync().HoldsStore());
        EXPECT_EQ(Toasts(), QString::fromLatin1(row.toast));
        ASSERT_FALSE(w.prompts->toastTexts.isEmpty());
        EXPECT_TRUE(w.prompts->toastTexts.last().contains(QString::fromUtf8(row.text)))
            << w.prompts->toastTexts.last().toStdString();
        EXPECT_EQ(DotShown(), row.dot);
        EXPECT_FALSE(Spinning());
        EXPECT_EQ(f().CurrentPageCode(), QuPageList);
        if (!row.nulRecord) {
            // Every normal note reached the server; the huge note of the second row is the one
            // left out, so the count stays 3.
            EXPECT_EQ(book.Records().size(), std::size_t(row.notes));
            if (row.notes > 5) {
                // Twenty notes of about 1,000 bytes each once compressed, against 6 KiB per
                // upload, do not fit in two rounds.
                EXPECT_GE(server.Connections() - connections, 3u);
            }
        }
        Idle();
        // The window goes and the model is detached before book leaves scope at the end of the
        // round, so the server keeps no pointer to it.
        w.form.reset();
        server.UseModel(nullptr);
    }
}

TEST_F(SyncPagesTest, TwoNotebooksConvergeOnOneServerNotebook)
{
    const QString second = InProgramFolder(QStringLiteral("second.qudbx"));
    ASSERT_TRUE(MakeNotebook(second, QString()));
    AddNote(path, QString(), QStringLiteral("written in the first"));
    AddNote(second, QString(), QStringLiteral("written in the second"));
    // Both files sync with the same model, as with one server notebook.
    server.UseModel(&model);
    Start();
    // Opens a file and waits for any check; binds it if it has no token yet, marks it unsynced and
    // syncs.
    auto syncFile = [&](const QString& file) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(f().OpenDatabase(file, QString()));
        Idle();
        if (f().Data().GetConfig()->token.isEmpty())
            Bind();
        f().Data().MarkUnsynced();
        w.prompts->toastKeys.clear();
        f().toolSyncClick();
        Idle();
        EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSyncSuccess"));
    };
    // The third sync of path fetches the note that second uploaded.
    syncFile(path);
    syncFile(second);
    syncFile(path);
    for (const QString& file : {path, second}) {
        ASSERT_TRUE(f().OpenDatabase(file, QString()));
        Idle();
        // Each file now lists both notes.
        EXPECT_EQ(Child<QuRecordListView>(f(), "ListViewRecords")->count(), 2) << file.toStdString();
    }
    EXPECT_EQ(model.Records().size(), 2u);
}

// ----------------------------------------------------- the account answers

LOGIN_RESULT Answer(int32_t type, int32_t code, const QString& body = QString(), const QString& token = QString())
{
    // Only these four fields vary; the rest keep the defaults of LOGIN_RESULT.
    LOGIN_RESULT r;
    r.type = type;
    r.code = code;
    r.body = body;
    r.token = token;
    return r;
}

TEST_F(SyncPagesTest, LoginAnswers)
{
    Start();
    // Every follow-up request an answer may send gets a 500, so a row's request is recorded and
    // then ends in "unknown-error".
    Routes({LoopbackService::Route("GET", "/api/a/notebooks", 500),
            LoopbackService::Route("POST", "/api/a/notebooks/default", 500),
            LoopbackService::Route("POST", "/api/a/notebooks", 500)});
    Script ends;
    // Ends a started sync with a status the window answers with "msgNoNotebooks".
    ends.status = 1005;
    // BoundOnPage5: bound, on the choose-notebook page, with a wrong password typed.
    enum Before { Unbound, Bound, BoundOnPage5, OnQrPage };
    struct Row {
        const char* name;
        Before before;
        LOGIN_RESULT answer;
        int page;             // -1: unchanged (the list)
        const char* toast;    // the last toast; null: none
        const char* request;  // the account request it made
        bool syncs;           // a full sync ran
        bool signedOut;
        bool guard;           // the store held right after the answer
    } rows[] = {
        {"notebook list", Unbound, Answer(3, 200, NotebookList({NotebookJson(kBook, "B", "")})), QuPageNotebooks, nullptr, nullptr, false, false, false},
        {"notebook made", Unbound, Answer(6, 200, NotebookJson(kBook, "B", "")), -1, "msgSuccess", nullptr, false, false, false},
        {"notebook made, answer unreadable", Unbound, Answer(6, 200, "<html>"), -1, nullptr, nullptr, false, false, false},
        {"200 of another type", Unbound, Answer(4, 200, "{}"), -1, nullptr, nullptr, false, false, false},
        {"signed in, no notebook yet", Unbound, Answer(2, 202, "{}", "t1"), -1, "unknown-error", "GET /api/a/notebooks", false, false, false},
        {"signed in, empty answer", Unbound, Answer(2, 202, "", "t1"), -1, nullptr, nullptr, false, false, false},
        {"signed in, bound before", Bound, Answer(1, 202, "{}", "t1"), -1, "unknown-error", "POST /api/a/notebooks/default", false, false, true},
        {"bound", Unbound, Answer(4, 202, BindJson(), "t2"), -1, "msgNoNotebooks", nullptr, true, false, true},
        {"bound, answer unreadable", Unbound, Answer(4, 202, "{oops", "t2"), -1, nullptr, nullptr, false, false, false},
        {"202 of another type", Unbound, Answer(3, 202, "{}", "t2"), -1, nullptr, nullptr, false, false, false},
        {"not scanned, off the page", Unbound, Answer(1, 204), -1, nullptr, nullptr, false, false, false},
        {"204 without a bound notebook", Unbound, Answer(2, 204), -1, nullptr, nullptr, false, false, false},
        {"204 with a bound notebook", Bound, Answer(2, 204), -1, "msgNoNotebooks", nullptr, true, false, true},
        {"401 of a list", Bound, Answer(3, 401), -1, "unknown-error", nullptr, false, true, false},
        {"401 of a QR request", Bound, Answer(0, 401), -1, nullptr, nullptr, false, true, false},
        {"403 of a choice", Bound, Answer(4, 403), QuPageChooseNotebook, nullptr, nullptr, false, false, false},
        {"403 of a choice on its page", BoundOnPage5, Answer(4, 403), QuPageChooseNotebook, "password-needed", nullptr, false, false, false},
        {"403 of a list", Unbound, Answer(3, 403), -1, nullptr, nullptr, false, false, false},
        {"400 without a body", Unbound, Answer(2, 400), -1, "input-invalid", nullptr, false, false, false},
        {"the service's key", Unbound, Answer(2, 429, "login-try-more"), -1, "login-try-more", nullptr, false, false, false},
        {"a body that is no key", Unbound, Answer(2, -1, "Connection refused"), -1, "unknown-error", nullptr, false, false, false},
        {"500 of a QR request", Unbound, Answer(0, 500), QuPageSync, nullptr, nullptr, false, false, false},
        {"500 of a list", Unbound, Answer(3, 500), -1, "unknown-error", nullptr, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stops the row when the bind inside SignedIn failed.
        ASSERT_NO_FATAL_FAILURE(SignedIn(row.before != Unbound));
        // Emptied, so a list answer can be seen filling it.
        NotebookRows()->clear();
        // The account layout, so a QR answer arrives off its own layout.
        f().Sync().ShowLoginLayout(false);
        f().ShowPage(QuPageList);
        if (row.before == BoundOnPage5) {
            f().ShowPage(QuPageChooseNotebook);
            Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("wrong"));
        }
        // A row expected to end on the sync page starts there, so staying on it counts.
        if (row.page == QuPageSync)
            f().ShowPage(QuPageSync);
        if (row.syncs)
            server.Push(ends);
        service.ClearRequests();
        w.prompts->toastKeys.clear();
        const std::size_t sessions = server.Sessions().size();
        // The state is a running request only for the notebook-choice answer, whose request would
        // have raised the guard; other answers arrive with the state Idle.
        f().Sync().SetState(RequestRunning(row.answer.type == kLoginSetNotebook));
        f().Sync().HandleLoginResult(row.answer);
        // Right after the answer the guard is up only where a sync was started.
        EXPECT_EQ(f().Sync().HoldsStore(), row.guard);
        Idle();
        EXPECT_EQ(f().CurrentPageCode(), row.page < 0 ? QuPageList : row.page);
        EXPECT_EQ(w.prompts->LastToast(), row.toast ? QString::fromLatin1(row.toast) : QString());
        EXPECT_EQ(RequestPaths(), row.request ? QStringList{row.request} : QStringList());
        EXPECT_EQ(server.WaitSessions(sessions + (row.syncs ? 1 : 0)).size(), sessions + (row.syncs ? 1 : 0));
        EXPECT_EQ(f().Data().GetConfig()->token.isEmpty(), row.signedOut);
        EXPECT_FALSE(f().Sync().HoldsStore());
        if (row.before == BoundOnPage5) {
            // A refused choice clears the wrong password.
            EXPECT_TRUE(Child<QLineEdit>(f(), "EditInputPwd")->text().isEmpty());
        }
    }
}

TEST_F(SyncPagesTest, LoginAnswersFillTheConfigAndTheList)
{
    Start();
    Routes({LoopbackService::Route("GET", "/api/a/notebooks", 200,
                                   NotebookList({NotebookJson(kBook, "One", "first"), NotebookJson(kOtherBook, "Two", "")}))});
    // A sign-in answer stores its token and fetches the list.
    f().Sync().HandleLoginResult(Answer(2, 202, "{\"nickname\":\"me\"}", "signed"));
    Idle();
    EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("signed"));
    ASSERT_EQ(NotebookRows()->count(), 2);
    // A list answer without the array leaves the list as it was.
    f().Sync().Notebooks().FillNotebooks(QStringLiteral("{\"other\":[]}"));
    f().Sync().Notebooks().FillNotebooks(QStringLiteral("not json"));
    EXPECT_EQ(NotebookRows()->count(), 2);
    // A new notebook goes on top.
    f().Sync().HandleLoginResult(Answer(6, 200, NotebookJson(QStringLiteral("NewNewNewNewNewNewNew3"), "Three", "")));
    EXPECT_EQ(NotebookRows()->item(0)->text(), QStringLiteral("Three"));

    // Bound: the header names the notebook; the sync uses the new token.
    Script ends;
    ends.status = 1005;
    server.Push(ends);
    // As if the choice request were running, so the bind answer may act.
    f().Sync().SetState(QuSyncState::NotebookChoice);
    f().Sync().HandleLoginResult(Answer(4, 202, BindJson(kBook, QStringLiteral("One")), "bound-token"));
    Idle();
    EXPECT_EQ(f().Data().GetConfig()->notebook_title, QStringLiteral("One"));
    EXPECT_TRUE(Child<QLabel>(f(), "ListBoxGroupHeaderOption")->text().endsWith(QStringLiteral(" -> One")));
    EXPECT_FALSE(Child<QWidget>(f(), "LayoutSignOut")->isHidden());
    // The sync after binding sends the bind's token.
    EXPECT_EQ(server.WaitSessions(1).back().hello.token, "bound-token");

    // Signed out from the options page: the header follows.
    Child<QPushButton>(f(), "ButtonSignOut")->click();
    EXPECT_TRUE(f().Data().GetConfig()->token.isEmpty());
    EXPECT_TRUE(f().Data().GetConfig()->server.isEmpty());
    EXPECT_FALSE(Child<QLabel>(f(), "ListBoxGroupHeaderOption")->text().contains(QStringLiteral(" -> ")));
    EXPECT_TRUE(Child<QWidget>(f(), "LayoutSignOut")->isHidden());
    // And the file keeps it.
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    EXPECT_TRUE(f().Data().GetConfig()->token.isEmpty());
    EXPECT_EQ(f().Data().GetConfig()->notebook_uuid, kBook);
}

TEST_F(SyncPagesTest, RenewalAnswers)
{
    Start();
    Script ends;
    ends.status = 1005;
    struct Row {
        const char* name;
        LOGIN_RESULT answer;
        int page;
        const char* toast;
        bool syncs;
        bool signedOut;
    } rows[] = {
        {"renewed", Answer(5, 202, "", "renewed"), QuPageList, "msgNoNotebooks", true, false},
        {"signed out", Answer(5, 401), QuPageList, "account-unlogined", false, true},
        {"no permission", Answer(5, 402), QuPageList, "msgPermissionDenied", false, false},
        {"wrong password", Answer(5, 403), QuPageRenewNotebook, nullptr, false, false},
        {"notebook gone", Answer(5, 410), QuPageList, "msgNoNotebooks", false, false},
        {"400", Answer(5, 400), QuPageList, "input-invalid", false, false},
        {"the service's key", Answer(5, 500, "server-error"), QuPageList, "server-error", false, false},
        {"other", Answer(5, 500), QuPageList, "unknown-error", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bound again each row, which brings back a token a signed-out row removed.
        Bind();
        f().ShowPage(QuPageList);
        if (row.syncs)
            server.Push(ends);
        w.prompts->toastKeys.clear();
        const std::size_t sessions = server.Sessions().size();
        f().Sync().HandleLoginResult(row.answer);
        Idle();
        EXPECT_EQ(f().CurrentPageCode(), row.page);
        EXPECT_EQ(w.prompts->LastToast(), row.toast ? QString::fromLatin1(row.toast) : QString());
        if (row.toast) {
            // Each toasted key also has a text to show.
            EXPECT_FALSE(w.prompts->toastTexts.last().isEmpty());
        }
        EXPECT_EQ(server.WaitSessions(sessions + (row.syncs ? 1 : 0)).size(), sessions + (row.syncs ? 1 : 0));
        EXPECT_EQ(f().Data().GetConfig()->token.isEmpty(), row.signedOut);
        if (row.syncs) {
            EXPECT_EQ(server.Sessions().back().hello.token, "renewed");
        }
        EXPECT_FALSE(f().Sync().HoldsStore());
    }
    // A second wrong password stays on the renewal page.
    f().Sync().HandleLoginResult(Answer(5, 403));
    Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("again"));
    f().Sync().HandleLoginResult(Answer(5, 403));
    EXPECT_EQ(f().CurrentPageCode(), QuPageRenewNotebook);
    EXPECT_TRUE(Child<QLineEdit>(f(), "EditInputPwd")->text().isEmpty());
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
}

TEST_F(SyncPagesTest, TheSignedOutTextIsInBothLanguages)
{
    Start();
    for (const char* language : {"cn", "en"}) {
        f().Translation().SetLanguage(QLatin1String(language));
        EXPECT_FALSE(f().Tr(QStringLiteral("account-unlogined")).isEmpty()) << language;
    }
    // Sets "cn" last, so the window ends on that language.
    f().Translation().SetLanguage(QStringLiteral("cn"));
}

// -------------------------------------------------------- the inputs

TEST_F(SyncPagesTest, AccountAndNotebookInputLengths)
{
    Start();
    // Sent inputs get a 400, which shows "input-invalid"; refused inputs send nothing.
    Routes({LoopbackService::Route("POST", "/api/a/auth/login", 400),
            LoopbackService::Route("POST", "/api/a/notebooks", 400)});
    const QString p63(63, QLatin1Char('p'));
    struct LoginRow {
        QString account;
        QString password;
        const char* toast; // null: sent
    } logins[] = {
        {QString(255, QLatin1Char('a')), QStringLiteral("pw"), nullptr},
        {QString(256, QLatin1Char('a')), QStringLiteral("pw"), "account-unavailable"},
        {QString(), QStringLiteral("pw"), "account-unavailable"},
        {QStringLiteral("me"), QString(), "msgPasswordEmpty"},
        {QStringLiteral("me"), p63, nullptr},
        {QStringLiteral("me"), p63 + QLatin1Char('p'), "msgPasswordLong"},
    };
    f().ShowPage(QuPageSync);
    for (const LoginRow& row : logins) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(row.account.size()).arg(row.password.size()).toStdString());
        service.ClearRequests();
        w.prompts->toastKeys.clear();
        Child<QLineEdit>(f(), "EditSyncAccount")->setText(row.account);
        Child<QLineEdit>(f(), "EditSyncPassword")->setText(row.password);
        Child<QPushButton>(f(), "BtnSync")->click();
        // A sign-in never holds the store, whether it is sent or refused.
        EXPECT_FALSE(f().Sync().HoldsStore());
        Idle();
        if (row.toast) {
            EXPECT_EQ(Toasts(), QString::fromLatin1(row.toast));
            EXPECT_TRUE(service.Requests().isEmpty());
        } else {
            EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/auth/login"}));
            EXPECT_EQ(LastBody().value("account").toString(), row.account);
            EXPECT_EQ(LastBody().value("password").toString(), row.password);
            EXPECT_EQ(Toasts(), QStringLiteral("input-invalid"));
        }
    }

    struct TitleRow {
        std::optional<QString> typed; // none: Cancel
        const char* toast;
        bool sent;
    } titles[] = {
        {QString(64, QLatin1Char('t')), "input-invalid", true},
        {QString(65, QLatin1Char('t')), "msgInputTooLong", false},
        {QString(), "msgInputEmpty", false},
        {std::nullopt, nullptr, false},
    };
    f().ShowPage(QuPageNotebooks);
    for (const TitleRow& row : titles) {
        // -1 marks the cancelled prompt in the trace.
        SCOPED_TRACE(row.typed ? row.typed->size() : -1);
        service.ClearRequests();
        w.prompts->toastKeys.clear();
        w.prompts->inputAnswers = {row.typed};
        Child<QToolButton>(f(), "toolNotebook")->click();
        Idle();
        EXPECT_EQ(Toasts(), row.toast ? QString::fromLatin1(row.toast) : QString());
        EXPECT_EQ(RequestPaths(), row.sent ? QStringList{"POST /api/a/notebooks"} : QStringList());
        if (row.sent) {
            EXPECT_EQ(LastBody().value("title").toString(), *row.typed);
        }
    }
    // The prompt's caption joins the two translated texts.
    EXPECT_EQ(w.prompts->inputCaptions.value(0),
              f().Tr(QStringLiteral("createNotebook")) + QStringLiteral(" / ") + f().Tr(QStringLiteral("InputTitle")));
}

// ------------------------------------------------------- choosing

TEST_F(SyncPagesTest, ChoosingANotebook)
{
    Start();
    // Signed in but not bound, so choosing a row sends a bind.
    ASSERT_TRUE(f().Data().BindNotebook(QStringLiteral("{}"), QStringLiteral("tok")));
    f().Sync().Notebooks().FillNotebooks(NotebookList({NotebookJson(kBook, "<i>Book</i>", "<b>desc</b>"),
                                    NotebookJson(kOtherBook, "Other", "")}));
    f().ShowPage(QuPageNotebooks);
    Routes({LoopbackService::Route("POST", "/api/a/notebooks/default", 403)});

    // Not bound yet: the choice asks; the service wants the password.
    f().Sync().Notebooks().listNotebooksSelItemClick(NotebookRows()->item(0));
    // The guard is up from the first choice.
    EXPECT_TRUE(f().Sync().HoldsStore());
    w.prompts->toastKeys.clear();
    // A second choice while the first runs is refused, so only one bind request goes out.
    f().Sync().Notebooks().listNotebooksSelItemClick(NotebookRows()->item(1));
    EXPECT_EQ(Toasts(), QStringLiteral("msgSyncing"));
    Idle();
    EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/notebooks/default"}));
    EXPECT_EQ(LastBody().value("uuid").toString(), kBook);
    // The first try sends an empty password.
    EXPECT_EQ(LastBody().value("password").toString(), QString());
    EXPECT_EQ(f().CurrentPageCode(), QuPageChooseNotebook);
    EXPECT_FALSE(f().Sync().HoldsStore());
    // The title from the server is shown as it stands.
    EXPECT_EQ(Child<QLabel>(f(), "LabelInputPwd")->text(), QStringLiteral("<i>Book</i>"));
    // Plain text, so the title's markup is shown and not applied.
    EXPECT_EQ(Child<QLabel>(f(), "LabelInputPwd")->textFormat(), Qt::PlainText);

    // A notice arriving meanwhile does not replace the chosen notebook.
    f().SetNoticeUrl(QStringLiteral("https://quillo.example.org/notice"));
    service.ClearRequests();
    Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("its password"));
    Child<QPushButton>(f(), "ButtonInputPwd")->click();
    Idle();
    EXPECT_EQ(LastBody().value("uuid").toString(), kBook);
    EXPECT_EQ(LastBody().value("password").toString(), QStringLiteral("its password"));
    // The second 403 toasts "password-needed".
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));

    // Bound to the first: choosing the other one only tells so.
    Bind(QStringLiteral("tok"), kBook);
    f().ShowPage(QuPageNotebooks);
    service.ClearRequests();
    f().Sync().Notebooks().listNotebooksSelItemClick(NotebookRows()->item(1));
    EXPECT_FALSE(f().Sync().HoldsStore());
    ASSERT_EQ(w.prompts->messages.size(), 1);
    EXPECT_EQ(w.prompts->messages[0],
              QStringLiteral("%1 %2 !").arg(f().Tr(QStringLiteral("DifferentNotebook")), QStringLiteral("Book")));
    Idle();
    EXPECT_TRUE(service.Requests().isEmpty());
}

// ------------------------------------------- the guard and the connection

TEST_F(SyncPagesTest, EveryAnswerToANotebookChoiceLowersTheGuard)
{
    Start();
    // A notebook file not bound yet: no answer but a bind leads to a sync.
    ASSERT_TRUE(f().Data().BindNotebook(QStringLiteral("{}"), QStringLiteral("tok")));
    // No status here binds a notebook, so none may start a sync.
    struct Row {
        int status;
        const char* body;
    } rows[] = {
        {200, "{}"}, {201, ""}, {202, "not json"}, {204, ""}, {205, ""}, {302, ""},
        {402, ""},   {404, ""}, {410, ""},         {500, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        Routes({LoopbackService::Route("POST", "/api/a/notebooks/default", row.status, row.body)});
        // Filled again each round, since the end of the round clears the rows.
        f().Sync().Notebooks().FillNotebooks(NotebookList({NotebookJson(kBook, "Book", "")}));
        f().ShowPage(QuPageNotebooks);
        const std::size_t sessions = server.Sessions().size();
        f().Sync().Notebooks().listNotebooksSelItemClick(NotebookRows()->item(0));
        ASSERT_TRUE(f().Sync().HoldsStore());
        Idle();
        EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/notebooks/default"}));
        EXPECT_FALSE(f().Sync().HoldsStore());
        // No session: the guard falls without a sync.
        EXPECT_EQ(server.Sessions().size(), sessions);
        // Cleared first, so that any toast comes from IsSyncing alone.
        w.prompts->toastKeys.clear();
        EXPECT_FALSE(f().IsSyncing());
        NotebookRows()->clear();
    }
}

TEST_F(SyncPagesTest, NoAnswerAndNoSignOutWaitsWhileAnotherThreadHoldsTheNotebook)
{
    Start();
    enum Before { Unbound, Bound };
    struct Row {
        const char* name;
        Before before;
        bool choice; // the answer is the one of a notebook choice, whose guard is up
        std::function<void()> run;
        const char* token; // the token afterwards
    } rows[] = {
        {"sign-in answer of a notebook bound before", Bound, false,
         [&] { f().Sync().HandleLoginResult(Answer(2, 202, "{}", "late")); }, "tok"},
        {"QR sign-in answer", Unbound, false, [&] { f().Sync().HandleLoginResult(Answer(1, 202, "{}", "late")); }, "tok"},
        {"notebook-choice answer", Unbound, true,
         [&] { f().Sync().HandleLoginResult(Answer(4, 202, BindJson(), "late")); }, "tok"},
        {"204 of a choice with a bound notebook", Bound, true, [&] { f().Sync().HandleLoginResult(Answer(4, 204)); }, "tok"},
        {"renewal answer", Bound, false, [&] { f().Sync().HandleLoginResult(Answer(5, 202, "", "late")); }, "tok"},
        {"401 of a list", Bound, false, [&] { f().Sync().HandleLoginResult(Answer(3, 401)); }, "tok"},
        {"401 of a renewal", Bound, false, [&] { f().Sync().HandleLoginResult(Answer(5, 401)); }, "tok"},
        {"sign out on the options page", Bound, false, [&] { Child<QPushButton>(f(), "ButtonSignOut")->click(); }, "tok"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(SignedIn(row.before != Unbound));
        // The options page holds the sign-out button one row clicks.
        f().ShowPage(QuPageOptions);
        service.ClearRequests();
        w.prompts->toastKeys.clear();
        const std::size_t sessions = server.Sessions().size();
        // A running request only for answers to a notebook choice.
        f().Sync().SetState(RequestRunning(row.choice));
        {
            ConnectionHeldElsewhere held;
            row.run();
            EXPECT_TRUE(w.prompts->toastKeys.contains(QStringLiteral("msgSyncing"))) << Toasts().toStdString();
        }
        Idle();
        // The token stays: neither a late token nor a sign-out was written.
        EXPECT_EQ(f().Data().GetConfig()->token, QString::fromLatin1(row.token));
        EXPECT_EQ(f().Data().GetConfig()->notebook_uuid, row.before == Bound ? kBook : QString());
        // Nothing was sent to the account service nor to the data server.
        EXPECT_TRUE(RequestPaths().isEmpty());
        EXPECT_EQ(server.Sessions().size(), sessions);
        EXPECT_FALSE(f().Sync().HoldsStore());
    }

    // A check's answer while the notebook is held only sets the dot.
    Script check;
    check.flag = 1;
    server.Push(check);
    ReopenSynced();
    ASSERT_EQ(server.WaitSessions(1).size(), 1u);
    {
        ConnectionHeldElsewhere held;
        Idle();
        EXPECT_TRUE(DotShown());
    }
}

TEST_F(SyncPagesTest, ASignInIsSentOnceAndALateAnswerStartsNoSecondSync)
{
    Start();
    // Without a token the sync button leads to the sync page.
    Child<QToolButton>(f(), "toolSync")->click();
    ASSERT_EQ(f().CurrentPageCode(), QuPageSync);
    Routes({LoopbackService::Route("POST", "/api/a/auth/login", 202, "{\"nickname\":\"me\"}",
                                   {"authorization: tok-login"}),
            LoopbackService::Route("GET", "/api/a/notebooks", 200, NotebookList({}))});
    Child<QLineEdit>(f(), "EditSyncAccount")->setText(QStringLiteral("me@example.org"));
    Child<QLineEdit>(f(), "EditSyncPassword")->setText(QStringLiteral("secret"));
    Child<QPushButton>(f(), "BtnSync")->click();
    // Running: the button is off, and a second press sends nothing; the
    // sign-in leaves the store free.
    EXPECT_FALSE(Child<QPushButton>(f(), "BtnSync")->isEnabled());
    EXPECT_EQ(f().Sync().State(), QuSyncState::SignIn);
    EXPECT_FALSE(f().Sync().HoldsStore());
    // Called directly, past the disabled button: it still sends no second sign-in.
    f().Sync().BtnSyncClick();
    Idle();
    EXPECT_EQ(RequestPaths(), QStringList({"POST /api/a/auth/login", "GET /api/a/notebooks"}));
    EXPECT_TRUE(Child<QPushButton>(f(), "BtnSync")->isEnabled());
    EXPECT_EQ(f().Sync().State(), QuSyncState::Idle);
    EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("tok-login"));

    // During a full sync, answers that come late write nothing, start no
    // second sync and leave the guard to the sync.
    Bind();
    Script stall;
    stall.onHello = Act::Stall;
    server.SetStallLimit(1500);
    server.Push(stall);
    const std::size_t sessions = server.Sessions().size();
    f().Sync().StartSync();
    ASSERT_TRUE(f().Sync().HoldsStore());
    service.ClearRequests();
    // Answers of every kind, handled while the full sync holds the store.
    const LOGIN_RESULT late[] = {
        Answer(2, 202, "{}", "late"), Answer(1, 202, "{}", "late"), Answer(4, 202, BindJson(), "late"),
        Answer(4, 204), Answer(4, 403), Answer(4, 500), Answer(3, 500), Answer(5, 202, "", "late"),
        Answer(2, 401),
    };
    for (const LOGIN_RESULT& answer : late) {
        SCOPED_TRACE(QStringLiteral("type %1, status %2").arg(answer.type).arg(answer.code).toStdString());
        f().Sync().HandleLoginResult(answer);
        // None of them changes the state of the running full sync.
        EXPECT_EQ(f().Sync().State(), QuSyncState::FullSync);
        EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("tok"));
    }
    Idle();
    EXPECT_FALSE(f().Sync().HoldsStore());
    // Exactly one more session: no late answer started a second sync.
    EXPECT_EQ(server.WaitSessions(sessions + 1).size(), sessions + 1);
    EXPECT_TRUE(RequestPaths().isEmpty());
    EXPECT_EQ(f().Data().GetConfig()->token, QStringLiteral("tok"));
}

TEST_F(SyncPagesTest, TheWebPagesOpenTheirAddresses)
{
    Start();
    // Records every address the window asks to open, in place of a browser.
    RecordingOpener opener;
    Child<QPushButton>(f(), "ButtonRegister")->click();
    Child<QPushButton>(f(), "ButtonForget")->click();
    EXPECT_EQ(opener.opened,
              QStringList({f().Tr(QStringLiteral("UrlRegister")), f().Tr(QStringLiteral("UrlForget"))}));
    // The translated addresses are not empty, so the check above compares real text.
    EXPECT_FALSE(opener.opened.value(0).isEmpty());
}

} // namespace
} // namespace quillo::test
