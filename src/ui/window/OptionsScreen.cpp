/*
 * Builds the options page as one scrolled column: a header, six rows (two with switches) and a
 * sign-out button that stays hidden until the notebook is reported as signed in. The window
 * decides what shows through the page's show and prepare calls and ApplyCaptions. The page itself
 * changes only the shared QuUiState's Markdown flag, the autostart entry (through its host) and
 * the frame's current page. Import, export and sign-out leave the page as signals, which the
 * window connects to its own handlers.
 */
#include "OptionsScreen.h"


#include "ui/widgets/Builders.h"
#include "ui/widgets/QuSwitch.h"
#include "ui/widgets/ListBoxItem.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/DebugLog.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillo {

QuOptionsScreen::QuOptionsScreen(QuFrame& frame, QuOptionsHost& host, QuUiState& state,
                                 QWidget* parent)
    : QWidget(parent), m_frame(frame), m_host(host), m_uiState(state)
{
    setObjectName(QStringLiteral("PageOption"));
    auto* outer = PageLayout(this, 0);
    auto* scroll = Make<QScrollArea>(this, "ScrollOption");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = Make<QWidget>(scroll, "ListBoxOption");
    // The column is kept so that DropTargets can hand it out.
    ListBox1 = body;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBoxGroupHeaderOption = Make<QLabel>(body, "ListBoxGroupHeaderOption");
    ListBoxGroupHeaderOption->setWordWrap(true);
    ListBoxGroupHeaderOption->setProperty("quStyle", QStringLiteral("GroupHeader"));
    ListBoxGroupHeaderOption->setMinimumHeight(32);
    layout->addWidget(ListBoxGroupHeaderOption);
    ListBoxItemStartup = MakeListItem(body, "ListBoxItemStartup", "Startup", "StartupDesc");
    // Each switch is parented to its row and set as that row's accessory.
    SwitchStartup = Make<QuSwitch>(ListBoxItemStartup, "SwitchStartup");
    ListBoxItemStartup->SetAccessory(SwitchStartup);
    ListBoxItemMarkdown = MakeListItem(body, "ListBoxItemMarkdown", "Enable markdown",
                                       "Enable or disable Markdown");
    SwitchMarkdown = Make<QuSwitch>(ListBoxItemMarkdown, "SwitchMarkdown");
    ListBoxItemMarkdown->SetAccessory(SwitchMarkdown);
    // The About row is given no detail key; ShowVersion fills its detail.
    ListBoxItemAbout = MakeListItem(body, "ListBoxItemAbout", "About", "");
    ListBoxItemPassword = MakeListItem(body, "ListBoxItemPassword", "Password", "Modify password");
    ListBoxItemImport = MakeListItem(body, "ListBoxItemImport", "Import",
                                     "Import data from a csv file.");
    ListBoxItemExport = MakeListItem(body, "ListBoxItemExport", "Export",
                                     "Export data to a csv file.");
    for (QuListBoxItem* item : {ListBoxItemStartup, ListBoxItemMarkdown, ListBoxItemAbout,
                                ListBoxItemPassword, ListBoxItemImport, ListBoxItemExport})
        layout->addWidget(item);
    LayoutSignOut = Make<QWidget>(body, "LayoutSignOut");
    auto* signOut = new QHBoxLayout(LayoutSignOut);
    signOut->setContentsMargins(24, 16, 24, 16);
    ButtonSignOut = MakeButton(LayoutSignOut, "ButtonSignOut", "Sign out", "ButtonStyleQuRed");
    signOut->addWidget(ButtonSignOut);
    // Stays hidden until ShowDatabaseHeader is called with signedIn.
    LayoutSignOut->hide();
    layout->addWidget(LayoutSignOut);
    layout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    ConnectHandlers();
}

// The switches and the password and About rows run guarded under their names. The CSV rows and
// sign-out only emit signals, so the guard belongs to whatever the window connects to them.
void QuOptionsScreen::ConnectHandlers()
{
    // QCheckBox::clicked fires only on user action, not on setChecked, so ShowMarkdownChoice does
    // not run this handler.
    ConnectGuarded(m_frame, "SwitchMarkdownSwitch", SwitchMarkdown, &QCheckBox::clicked, this,
                   [this](auto&&...) { SwitchMarkdownSwitch(); });
    ConnectGuarded(m_frame, "SwitchStartupSwitch", SwitchStartup, &QCheckBox::clicked, this,
                   [this](auto&&...) { SwitchStartupSwitch(); });
    ConnectGuarded(m_frame, "ListBoxItemPasswordClick", ListBoxItemPassword, &QuListBoxItem::clicked,
                   this, [this](auto&&...) { ListBoxItemPasswordClick(); });
    ConnectGuarded(m_frame, "ListBoxItemAboutClick", ListBoxItemAbout, &QuListBoxItem::clicked, this,
                   [this](auto&&...) { ListBoxItemAboutClick(); });
    connect(ListBoxItemExport, &QuListBoxItem::clicked, this, [this] { emit ExportClicked(); });
    connect(ListBoxItemImport, &QuListBoxItem::clicked, this, [this] { emit ImportClicked(); });
    connect(ButtonSignOut, &QPushButton::clicked, this, [this] { emit SignOutClicked(); });
}

void QuOptionsScreen::PrepareForShow(bool notebookOpen)
{
    // The password row shows only while a notebook is open.
    ListBoxItemPassword->setVisible(notebookOpen);
}

void QuOptionsScreen::ShowDatabaseHeader(const QString& text, bool signedIn)
{
    LayoutSignOut->setVisible(signedIn);
    ListBoxGroupHeaderOption->setText(text);
}

void QuOptionsScreen::ShowVersion(const QString& version)
{
    ListBoxItemAbout->SetDetail(version);
}

void QuOptionsScreen::ShowMarkdownChoice()
{
    // The switch shows the inverse of DisableMarkdown: on means Markdown is enabled.
    SwitchMarkdown->setChecked(!m_uiState.DisableMarkdown);
}

void QuOptionsScreen::ShowAutoStart(bool on)
{
    // The blocker keeps the switch's signals quiet while it is set from outside.
    const QSignalBlocker quiet(SwitchStartup);
    SwitchStartup->setChecked(on);
}

void QuOptionsScreen::ShowDesktopRows()
{
    // This only shows these rows; nothing in this file hides them.
    for (QWidget* shown : std::initializer_list<QWidget*>{ListBoxItemStartup, ListBoxItemImport,
                                                          ListBoxItemExport})
        shown->setVisible(true);
}

QList<QWidget*> QuOptionsScreen::DropTargets() const
{
    return {ListBox1, ButtonSignOut, LayoutSignOut};
}

// Only the row details are captioned here, using the same keys given when the rows were built.
void QuOptionsScreen::ApplyCaptions(const QuFrame& frame)
{
    ListBoxItemImport->SetDetail(frame.Caption(QStringLiteral("Import data from a csv file.")));
    ListBoxItemExport->SetDetail(frame.Caption(QStringLiteral("Export data to a csv file.")));
    ListBoxItemStartup->SetDetail(frame.Caption(QStringLiteral("StartupDesc")));
    ListBoxItemMarkdown->SetDetail(frame.Caption(QStringLiteral("Enable or disable Markdown")));
    ListBoxItemPassword->SetDetail(frame.Caption(QStringLiteral("Modify password")));
}

void QuOptionsScreen::SwitchMarkdownSwitch()
{
    // Only the shared state's flag is changed here.
    m_uiState.DisableMarkdown = !SwitchMarkdown->isChecked();
}

void QuOptionsScreen::SwitchStartupSwitch()
{
    // A return of 0 is success. On any other code the switch is reset from AutoStartEnabled, so it
    // shows the entry's real state; e.g. turning it on and failing reads false back and leaves the
    // switch off.
    if (m_host.ChangeAutoStart(SwitchStartup->isChecked()) == 0)
        return;
    // The entry could not be written or removed: the switch shows what
    // the entry still says.
    DebugLog(QStringLiteral("The autostart entry could not be changed"));
    ShowAutoStart(m_host.AutoStartEnabled());
    m_frame.ShowToast(QStringLiteral("unknown-error"));
}

void QuOptionsScreen::ListBoxItemPasswordClick()
{
    m_frame.ShowPage(QuPageDatabasePassword);
}

void QuOptionsScreen::ListBoxItemAboutClick()
{
    m_frame.ShowPage(QuPageAbout);
}

} // namespace quillo
