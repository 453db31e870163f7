// Construction, the create handler, loading and saving the window state,
// the handler guard and the wiring of the controls to their handlers.
#include "MainForm.h"

#include "AboutScreen.h"

#include "ui/desktop/DesktopPlatform.h"
#include "ui/desktop/DockGeometry.h"
#include "ui/desktop/UrlLauncher.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/DebugLog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace quillo {

TMainForm::TMainForm(std::unique_ptr<QuPrompts> prompts, QWidget* parent)
    : QWidget(parent),
      FDConnectionQu(std::make_unique<db::Connection>()),
      FDSQLiteSecurityQu(std::make_unique<db::Security>()),
      m_data(FDConnectionQu.get(), FDSQLiteSecurityQu.get()),
      m_prompts(prompts ? std::move(prompts) : std::make_unique<QuQtPrompts>()),
      m_tasks(std::make_unique<TaskHost>())
{
    m_translation.LoadBuiltIn();
    // The design language; TranslateUi sets "cn".
    m_translation.SetLanguage(QStringLiteral("zh"));
    BuildUi();
}

TMainForm::~TMainForm()
{
    m_note->Retire();
    FormDestroy();
    // Background tasks hand results to this window: end them first; a sync
    // session ends at once instead of at its deadline.
    m_sync->CancelSessions();
    m_tasks->StopAll();
}

void TMainForm::Guarded(const char* where, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Exception in %1: %2")
                     .arg(QLatin1String(where), QString::fromUtf8(e.what())));
        ShowToast(QStringLiteral("unknown-error"));
    } catch (...) {
        DebugLog(QStringLiteral("Exception in %1").arg(QLatin1String(where)));
        ShowToast(QStringLiteral("unknown-error"));
    }
}

void TMainForm::FormCreate()
{
    Guarded("FormCreate", [this] {
        SetupDesktopUi();
        LoadUiState();
        HideApplicationWindow();
        HookWndProc(true);
        SetTrayIcon(true);
        // After the window's first paint (paintEvent), off its thread.
        m_shell->EnsureFileAssociationAfterPaint();
        StartLaunch();
        m_about->ShowVersion();
        m_options->ShowVersion(QuAboutScreen::VersionText());
        // What a job ended by the last quit did is told once the window shows.
        m_shell->ShowQuitNoticeWhenShown();
    });
}

void TMainForm::LoadUiState()
{
    LoadSaveUiState(m_uiState, true);
    ApplyStartupFile();
    TranslateUi();
    InitDocView();
    m_about->SetStartShown(m_uiState.FirstRun);
    if (m_uiState.FirstRun) {
        // Kept in memory until the next save writes it.
        m_uiState.FirstRun = false;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move(area.left() + (area.width() - width()) / 2,
                 area.top() + (area.height() - height()) / 2);
        }
        show();
        ShowWelcomePage();
        StartWelcomeSlide();
        return;
    }
    // The frame's position and the client's size, as FormSaveState keeps them.
    if (m_uiState.Width > 0 && m_uiState.Height > 0)
        resize(m_uiState.Width, m_uiState.Height);
    QScreen* primary = QGuiApplication::primaryScreen();
    move(RestoredTopLeft(QRect(QPoint(m_uiState.Left, m_uiState.Top), size()), DesktopScreens(),
                         primary ? primary->geometry() : QRect(QPoint(), size())));
    OpenStartupDatabase();
}

void TMainForm::InitDocView()
{
    m_options->ShowMarkdownChoice();
    m_note->InitDocView();
}

void TMainForm::FormSaveState()
{
    Guarded("FormSaveState", [this] {
        // One consistent pair: the frame's position and the client's size.
        // A window docked at an edge (rolled in, or rolling) keeps the place
        // it shows at there: started again it comes back at that edge and
        // docks, where a window mapped behind the edge would be placed by
        // the window manager's own rules.
        const QPoint place = ShownWindowRect().topLeft();
        m_uiState.Left = place.x();
        m_uiState.Top = place.y();
        m_uiState.Width = width();
        m_uiState.Height = height();
        LoadSaveUiState(m_uiState, false);
    });
}

void TMainForm::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && FormKeyUp(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ToolBarHead && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        LabelTitle->setGeometry(ToolBarHead->rect());
        toolAdd->move((ToolBarHead->width() - toolAdd->width()) / 2,
                      (ToolBarHead->height() - toolAdd->height()) / 2);
        FitViewButton();
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::DrawerMasterClick(QWidget* button)
{
    if (button == m_drawerMaster)
        ShowDrawer();
}

void TMainForm::ConnectHandlers()
{
    ConnectGuarded(*this, "toolBackClick", toolBack, &QToolButton::clicked, this, [this] { toolBackClick(); });
    connect(toolMore, &QToolButton::clicked, this, [this] { DrawerMasterClick(toolMore); });
    connect(toolView, &QToolButton::clicked, this, [this] { DrawerMasterClick(toolView); });
    ConnectGuarded(*this, "toolAddClick", toolAdd, &QToolButton::clicked, this, [this] { toolAddClick(); });
    ConnectGuarded(*this, "toolSyncClick", toolSync, &QToolButton::clicked, this, [this] { toolSyncClick(); });
    ConnectGuarded(*this, "toolOptionClick", ButtonOption, &QToolButton::clicked, this, [this] { toolOptionClick(); });
    ConnectGuarded(*this, "ListBoxItemMultiSelClick", ButtonMultiSelect, &QToolButton::clicked, this,
                   [this] { m_list->ListBoxItemMultiSelClick(); });
    connect(ButtonOpenDb, &QToolButton::clicked, this, [this] { ListBoxItemOpenClick(); });
    connect(ButtonCreateDb, &QToolButton::clicked, this, [this] { ListBoxItemCreateClick(); });
    connect(ListBoxRecent, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBoxRecentItemClick(item); });
    ConnectGuarded(*this, "ComboBoxViewChange", ComboBoxView, QOverload<int>::of(&QComboBox::activated), this,
                   [this](int index) { m_list->ComboBoxViewChange(index); });
    connect(TimerMessage, &QTimer::timeout, this, [this] { TimerMessageTimer(); });
    connect(&QuUrlLauncher::Instance(), &QuUrlLauncher::Failed, this,
            [this] { ShowToast(QStringLiteral("msgCannotOpenUrl")); });
}

} // namespace quillo
