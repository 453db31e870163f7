// The widgets of the main window, built in code. Controls carry their names
// as objectName; a control whose design text is a translation key keeps the
// key in the property "quKey", and TranslateUi gives it the key's text.
#include "MainForm.h"

#include "AboutScreen.h"

#include "ui/desktop/SecretCopyGuard.h"
#include "ui/list/ListScreen.h"
#include "ui/list/TagsScreen.h"
#include "ui/sync/SyncDot.h"
#include "ui/sync/SyncOverlay.h"
#include "ui/widgets/Builders.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/QuStyle.h"
#include "ui/widgets/QuSwitch.h"
#include "ui/widgets/ReadableWidth.h"
#include "ui/widgets/Drawer.h"
#include "ui/widgets/TwoLineDelegate.h"
#include "ui/widgets/Widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo {

namespace {

// The colour of every icon drawn on the head toolbar: the tools, the logo, the view arrow, the
// done image and both sync spinners.
const QColor kHeadIconColor(0xff, 0xff, 0xff);

// Every plain head tool is made here: a 40 x 40 auto-raised button with a 22 x 22 icon in the head
// colour; with no focus policy a click on a tool leaves the keyboard focus in the page's input.
QToolButton* MakeTool(QWidget* parent, const char* name, QuIcon icon)
{
    auto* button = Make<QToolButton>(parent, name);
    button->setIcon(MakeIcon(icon, kHeadIconColor));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Order matters here: the pages enter the stack in this sequence, so moving one addWidget shifts
// the index of each later page. BuildPageHome makes m_list before BuildPageTag and the footer
// below use it, the sync indicators need toolSync and TabControl1, and m_tasks must already exist
// for the sync and list screens.
void TMainForm::BuildUi()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Opens at 379 x 564 and never shrinks below 300 x 420, the width LayoutOverlays' toast rule
    // still fits (300 - 40 = 260 px at most).
    resize(379, 564);
    setMinimumSize(300, 420);
    setWindowIcon(MakeIcon(QuIcon::Logo, QColor(0x2e, 0x8b, 0x57)));
    UseWindowStyle();
    setStyleSheet(WindowStyleSheet());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    BuildHeadToolbar();
    root->addWidget(ToolBarHead);

    TabControl1 = Make<QStackedWidget>(this, "TabControl1");
    // Stretch 1 gives the stack all the height the head toolbar and the list footer leave.
    root->addWidget(TabControl1, 1);
    m_password = new QuPasswordScreen(*this, *this, m_data, m_uiState, TabControl1);
    TabControl1->addWidget(m_password);
    BuildPageHome();
    BuildPageDetail();
    m_sync = new QuSyncScreen(*this, *this, m_data, *m_tasks, TabControl1);
    TabControl1->addWidget(m_sync);
    BuildSyncIndicators();
    BuildPageTag();
    m_modifyPassword = new QuModifyPasswordScreen(*this, *this, m_data, TabControl1);
    TabControl1->addWidget(m_modifyPassword);
    m_about = new QuAboutScreen(*this, TabControl1);
    TabControl1->addWidget(m_about);
    TabControl1->addWidget(&m_sync->Notebooks());
    m_options = new QuOptionsScreen(*this, *this, m_uiState, TabControl1);
    TabControl1->addWidget(m_options);
    // Runs after the last addWidget so every page, the sync notebook list included, gets the
    // readable-width rule.
    for (int i = 0; i < TabControl1->count(); ++i)
        KeepReadableWidth(TabControl1->widget(i));

    // The list page's multiple-selection footer, under the pages.
    root->addWidget(m_list->FootToolbar());

    // The drawer and the toast are children of the window made after the stack, so Qt stacks them
    // above the pages.
    BuildDrawer();
    BuildToast();
    // The handlers are connected only once every control they reach exists.
    ConnectHandlers();
    ConnectScreenHandlers();
    ConnectJobHandlers();
    InstallDropTargets();
    // The tray menu and the docking timers.
    m_shell = new QuShell(*this, *this, *this, *m_tasks);
    // Connected after m_shell is made, since the sync host's EndingJobs and Quitting read m_shell.
    ConnectSyncHandlers();
    // What is copied from a password edit while it is revealed is a password.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        // The search runs last so it sees the line edits of every screen; only an edit with a
        // reveal action gets a copy guard.
        if (RevealActionOf(edit))
            new QuSecretCopyGuard(edit);
    }
}

void TMainForm::BuildHeadToolbar()
{
    ToolBarHead = Make<QWidget>(this, "ToolBarHead");
    ToolBarHead->setAttribute(Qt::WA_StyledBackground, true);
    ToolBarHead->setFixedHeight(44);
    // The window's eventFilter receives the bar's events.
    ToolBarHead->installEventFilter(this);

    // The title fills the bar behind the tools, so its text is centred on
    // the window whatever tools show.
    LabelTitle = MakePassiveLabel(ToolBarHead, "LabelTitle");
    // The title is not in the bar's layout; it is centred over the whole bar, and raised tools
    // cover it where they overlap.
    LabelTitle->setAlignment(Qt::AlignCenter);

    auto* bar = new QHBoxLayout(ToolBarHead);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(2);
    toolBack = MakeTool(ToolBarHead, "toolBack", QuIcon::Back);
    toolMore = MakeTool(ToolBarHead, "toolMore", QuIcon::Menu);
    ImageLogo = Make<QLabel>(ToolBarHead, "ImageLogo");
    ImageLogo->setPixmap(MakeIcon(QuIcon::Logo, kHeadIconColor).pixmap(24, 24));
    toolView = Make<QToolButton>(ToolBarHead, "toolView");
    toolView->setAutoRaise(true);
    // Starts at 100 px wide; FitViewButton widens it to its title later.
    toolView->setFixedSize(100, 40);
    toolView->setFocusPolicy(Qt::NoFocus);
    auto* viewLayout = new QHBoxLayout(toolView);
    // The button holds its own row: the view's name stretches and the arrow keeps its size at the
    // right.
    viewLayout->setContentsMargins(6, 0, 2, 0);
    viewLayout->setSpacing(2);
    LabelView = MakePassiveLabel(toolView, "LabelView");
    ImageView = MakePassiveLabel(toolView, "ImageView");
    ImageView->setPixmap(MakeIcon(QuIcon::Arrow, kHeadIconColor).pixmap(16, 16));
    viewLayout->addWidget(LabelView, 1);
    viewLayout->addWidget(ImageView);
    bar->addWidget(toolBack);
    bar->addWidget(toolMore);
    bar->addWidget(ImageLogo);
    bar->addWidget(toolView);
    // The stretch pushes the following four tools to the right edge, whichever of the left ones
    // show.
    bar->addStretch(1);
    toolNotebook = MakeTool(ToolBarHead, "toolNotebook", QuIcon::Add);
    toolEdit = MakeTool(ToolBarHead, "toolEdit", QuIcon::Edit);
    toolSync = MakeTool(ToolBarHead, "toolSync", QuIcon::Sync);
    toolDone = MakeTool(ToolBarHead, "toolDone", QuIcon::Done);
    // The done tool draws no icon of its own; ImageDone, a label inside it, shows the image
    // instead.
    toolDone->setIcon(QIcon());
    auto* doneLayout = new QHBoxLayout(toolDone);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    ImageDone = MakePassiveLabel(toolDone, "ImageDone");
    ImageDone->setAlignment(Qt::AlignCenter);
    ImageDone->setPixmap(MakeIcon(QuIcon::Done, kHeadIconColor).pixmap(22, 22));
    doneLayout->addWidget(ImageDone);
    bar->addWidget(toolNotebook);
    bar->addWidget(toolEdit);
    bar->addWidget(toolSync);
    bar->addWidget(toolDone);

    // The add button sits in the middle of the bar, outside the row.
    toolAdd = MakeTool(ToolBarHead, "toolAdd", QuIcon::Add);
    // Lowering puts the title under every tool of the bar, so tools drawn over it stay visible and
    // take the clicks.
    LabelTitle->lower();
}

void TMainForm::BuildDrawer()
{
    MultiViewMain = new QuDrawer(this, 250);
    MultiViewMain->setObjectName(QStringLiteral("MultiViewMain"));
    QWidget* panel = MultiViewMain->Panel();
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->setContentsMargins(8, 6, 8, 6);
    // Keyed keeps the translation key in "quKey"; TranslateUi later puts the key's text on the
    // button.
    ButtonCreateDb = Keyed(Make<QToolButton>(panel, "ButtonCreateDb"), "Create");
    ButtonCreateDb->setIcon(MakeIcon(QuIcon::Create));
    ButtonOpenDb = Keyed(Make<QToolButton>(panel, "ButtonOpenDb"), "Open");
    ButtonOpenDb->setIcon(MakeIcon(QuIcon::Open));
    for (QToolButton* button : {ButtonCreateDb, ButtonOpenDb}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setMinimumHeight(36);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        top->addWidget(button);
    }
    layout->addLayout(top);

    LayoutMultiHeader = Make<QWidget>(panel, "LayoutMultiHeader");
    auto* header = new QHBoxLayout(LayoutMultiHeader);
    header->setContentsMargins(8, 4, 8, 8);
    ComboBoxView = Make<QComboBox>(LayoutMultiHeader, "ComboBoxView");
    ComboBoxView->setMinimumHeight(34);
    // Each view item holds its key both as text and as item data, so the data keeps the key
    // whatever text the item shows.
    for (const char* key : {"All", "Visited", "Notes", "Links", "Favorites", "Tags"})
        ComboBoxView->addItem(QLatin1String(key), QLatin1String(key));
    header->addWidget(ComboBoxView);
    layout->addWidget(LayoutMultiHeader);

    ListBoxRecent = Make<QListWidget>(panel, "ListBoxRecent");
    ListBoxRecent->setItemDelegate(new QuTwoLineDelegate(ListBoxRecent, 44, Qt::ElideMiddle));
    ListBoxRecent->setFrameShape(QFrame::NoFrame);
    ListBoxRecent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Entries act on a click and keep no selection; hover and press show.
    ListBoxRecent->setSelectionMode(QAbstractItemView::NoSelection);
    ListBoxRecent->setMouseTracking(true);
    ListBoxGroupHeaderRecent = new QListWidgetItem(QStringLiteral("Recent files"), ListBoxRecent);
    // Enabled but neither selectable nor checkable: the header only labels the group.
    ListBoxGroupHeaderRecent->setFlags(Qt::ItemIsEnabled);
    // Tag 0 tells the header from the recent items, which carry kRecentItemTag in kRoleTag.
    ListBoxGroupHeaderRecent->setData(kRoleTag, 0);
    ListBoxGroupHeaderRecent->setData(Qt::UserRole, QStringLiteral("Recent files"));
    QFont headerFont = ListBoxGroupHeaderRecent->font();
    headerFont.setBold(true);
    ListBoxGroupHeaderRecent->setFont(headerFont);
    ListBoxGroupHeaderRecent->setForeground(QColor(0x60, 0x60, 0x60));
    ListBoxGroupHeaderRecent->setSizeHint(QSize(0, 30));
    layout->addWidget(ListBoxRecent, 1);

    LayoutMultiFooter = Make<QWidget>(panel, "LayoutMultiFooter");
    auto* footer = new QHBoxLayout(LayoutMultiFooter);
    footer->setContentsMargins(8, 6, 8, 6);
    ButtonOption = Keyed(Make<QToolButton>(LayoutMultiFooter, "ButtonOption"), "Setting");
    ButtonOption->setIcon(MakeIcon(QuIcon::Option));
    ButtonMultiSelect = Keyed(Make<QToolButton>(LayoutMultiFooter, "ButtonMultiSelect"),
                              "Multi select");
    ButtonMultiSelect->setIcon(MakeIcon(QuIcon::MultiSelect));
    for (QToolButton* button : {ButtonOption, ButtonMultiSelect}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setMinimumHeight(36);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        footer->addWidget(button);
    }
    layout->addWidget(LayoutMultiFooter);
}

void TMainForm::BuildToast()
{
    LayoutMessage = Make<QWidget>(this, "LayoutMessage");
    // The toast layer covers the window but lets every mouse event through to the controls under
    // it.
    LayoutMessage->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    RoundRectMessage = Make<QFrame>(LayoutMessage, "RoundRectMessage");
    auto* box = new QHBoxLayout(RoundRectMessage);
    box->setContentsMargins(12, 4, 12, 4);
    LabelMessage = Make<QLabel>(RoundRectMessage, "LabelMessage");
    LabelMessage->setAlignment(Qt::AlignCenter);
    // Toasts may carry a record title or a server text: never markup.
    LabelMessage->setTextFormat(Qt::PlainText);
    LabelMessage->setWordWrap(true);
    box->addWidget(LabelMessage);
    LayoutMessage->hide();
    TimerMessage = new QTimer(this);
    TimerMessage->setObjectName(QStringLiteral("TimerMessage"));
    // Fires each 1800 ms until stopped, calling TimerMessageTimer once connected.
    TimerMessage->setInterval(1800);
    TimerMessage->setSingleShot(false);
}

void TMainForm::BuildPageHome()
{
    // m_list is made here, before the tags page and the list footer need it.
    m_list = new QuListScreen(*this, *this, m_data, m_uiState, *m_tasks, TabControl1);
    TabControl1->addWidget(m_list);
    // The head toolbar shows view and tag titles: user text, never markup.
    LabelTitle->setTextFormat(Qt::PlainText);
    // Set after m_list exists but before any title is shown.
    LabelView->setTextFormat(Qt::PlainText);
}

void TMainForm::BuildSyncIndicators()
{
    // The sync button's dot and rotation, and the overlay of the other pages.
    RoundRectSyncFlag = new QuSyncDot(toolSync);
    RoundRectSyncFlag->setObjectName(QStringLiteral("RoundRectSyncFlag"));
    RoundRectSyncFlag->hide();
    FloatAnimationSyncButton = new QuSpinAnimation(toolSync);
    FloatAnimationSyncButton->setObjectName(QStringLiteral("FloatAnimationSyncButton"));
    SpinToolIcon(toolSync, MakeIcon(QuIcon::Sync, kHeadIconColor), FloatAnimationSyncButton);
    // The overlay is a child of the stack, so it covers the pages but not the head toolbar.
    LayoutSyncFlag = new QuSyncOverlay(TabControl1, MakeIcon(QuIcon::Sync, kHeadIconColor));
    LayoutSyncFlag->setObjectName(QStringLiteral("LayoutSyncFlag"));
    LayoutSyncFlag->hide();
    FloatAnimationSyncPage = LayoutSyncFlag->Animation();
    FloatAnimationSyncPage->setObjectName(QStringLiteral("FloatAnimationSyncPage"));
}

void TMainForm::BuildPageTag()
{
    // The tags page works with the same list screen the home page shows.
    m_tags = new QuTagsScreen(*this, *this, *m_list, m_data, TabControl1);
    TabControl1->addWidget(m_tags);
}

void TMainForm::LayoutOverlays()
{
    // The drawer is fitted to the window only while it shows.
    if (MultiViewMain && MultiViewMain->isVisible())
        MultiViewMain->setGeometry(rect());
    if (LayoutMessage) {
        LayoutMessage->setGeometry(rect());
        // At least 172 x 30, wider for a longer text, never past the window.
        const int maxWidth = qMax(172, width() - 40);
        LabelMessage->setMaximumWidth(maxWidth - 24);
        const int textWidth = LabelMessage->fontMetrics().horizontalAdvance(LabelMessage->text());
        const int boxWidth = qBound(172, textWidth + 24 + 8, maxWidth);
        // The height follows the wrapped text at the box's inner width, never under 30 px.
        const int boxHeight = qMax(30, LabelMessage->heightForWidth(boxWidth - 24) + 8);
        // The box's bottom always sits 68 px above the window's bottom edge, whatever its height.
        RoundRectMessage->setGeometry((width() - boxWidth) / 2, height() - 68 - boxHeight,
                                      boxWidth, boxHeight);
    }
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The overlays are not in the root layout, so each resize has to place them again.
    LayoutOverlays();
}

} // namespace quillo
