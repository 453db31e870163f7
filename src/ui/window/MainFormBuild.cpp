// The widgets of the main window, built in code. Controls carry their names
// as objectName; a control whose design text is a translation key keeps the
// key in the property "quKey", and TranslateUi gives it the key's text.
#include "MainForm.h"

#include "AboutScreen.h"
#include "PageBuild.h"

#include "ui/note/QuMarkdownView.h"
#include "ui/sync/SyncIndicators.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/QuStyle.h"
#include "ui/widgets/QuSwitch.h"
#include "ui/widgets/ReadableWidth.h"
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
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace quillo {

namespace {

const QColor kHeadIconColor(0xff, 0xff, 0xff);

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

void TMainForm::BuildUi()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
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
    root->addWidget(TabControl1, 1);
    m_password = new QuPasswordScreen(*this, *this, m_data, m_uiState, TabControl1);
    TabControl1->addWidget(m_password);
    BuildPageHome();
    BuildPageDetail();
    BuildPageSync();
    BuildPageTag();
    m_modifyPassword = new QuModifyPasswordScreen(*this, *this, m_data, TabControl1);
    TabControl1->addWidget(m_modifyPassword);
    m_about = new QuAboutScreen(*this, TabControl1);
    TabControl1->addWidget(m_about);
    BuildPageNotebooksSel();
    m_options = new QuOptionsScreen(*this, *this, m_uiState, TabControl1);
    TabControl1->addWidget(m_options);
    for (int i = 0; i < TabControl1->count(); ++i)
        KeepReadableWidth(TabControl1->widget(i));

    BuildFootToolbar();
    root->addWidget(ToolBarFoot);

    BuildDrawer();
    BuildToast();
    ConnectHandlers();
    ConnectScreenHandlers();
    ConnectJobHandlers();
    InstallDropTargets();
    // The tray menu and the docking timers (MainFormShell.cpp).
    BuildShell();
    ConnectSyncHandlers();
}

void TMainForm::BuildHeadToolbar()
{
    ToolBarHead = Make<QWidget>(this, "ToolBarHead");
    ToolBarHead->setAttribute(Qt::WA_StyledBackground, true);
    ToolBarHead->setFixedHeight(44);
    ToolBarHead->installEventFilter(this);

    // The title fills the bar behind the tools, so its text is centred on
    // the window whatever tools show.
    LabelTitle = MakePassiveLabel(ToolBarHead, "LabelTitle");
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
    toolView->setFixedSize(100, 40);
    toolView->setFocusPolicy(Qt::NoFocus);
    auto* viewLayout = new QHBoxLayout(toolView);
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
    bar->addStretch(1);
    toolNotebook = MakeTool(ToolBarHead, "toolNotebook", QuIcon::Add);
    toolEdit = MakeTool(ToolBarHead, "toolEdit", QuIcon::Edit);
    toolSync = MakeTool(ToolBarHead, "toolSync", QuIcon::Sync);
    toolDone = MakeTool(ToolBarHead, "toolDone", QuIcon::Done);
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
    LabelTitle->lower();
}

void TMainForm::BuildFootToolbar()
{
    ToolBarFoot = Make<QWidget>(this, "ToolBarFoot");
    ToolBarFoot->setAttribute(Qt::WA_StyledBackground, true);
    ToolBarFoot->setFixedHeight(44);
    auto* bar = new QHBoxLayout(ToolBarFoot);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    ButtonAllSelect = Make<QToolButton>(ToolBarFoot, "ButtonAllSelect");
    auto* selectLayout = new QHBoxLayout(ButtonAllSelect);
    selectLayout->setContentsMargins(0, 0, 0, 0);
    CheckBoxAllSelect = Make<QCheckBox>(ButtonAllSelect, "CheckBoxAllSelect");
    selectLayout->addWidget(CheckBoxAllSelect, 0, Qt::AlignCenter);
    ButtonAllFavorite = Make<QToolButton>(ToolBarFoot, "ButtonAllFavorite");
    // A filled star marks, an empty one unmarks; both in the tools' own
    // colour, as a grey one would look disabled.
    ButtonAllFavorite->setIcon(MakeIcon(QuIcon::FavoriteFilled));
    ButtonAllUnFavorite = Make<QToolButton>(ToolBarFoot, "ButtonAllUnFavorite");
    ButtonAllUnFavorite->setIcon(MakeIcon(QuIcon::Favorite));
    ButtonAllDelete = Make<QToolButton>(ToolBarFoot, "ButtonAllDelete");
    ButtonAllDelete->setIcon(MakeIcon(QuIcon::Delete));
    for (QToolButton* cell : {ButtonAllSelect, ButtonAllFavorite, ButtonAllUnFavorite,
                              ButtonAllDelete}) {
        cell->setAutoRaise(true);
        cell->setIconSize(QSize(22, 22));
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        bar->addWidget(cell, 1);
    }
    ToolBarFoot->hide();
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
    ListBoxGroupHeaderRecent->setFlags(Qt::ItemIsEnabled);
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
    TimerMessage->setInterval(1800);
    TimerMessage->setSingleShot(false);
}

void TMainForm::BuildPageHome()
{
    PageHome = Make<QWidget>(TabControl1, "PageHome");
    // The search box, the list, its menu: MainFormList.cpp.
    BuildRecordList(PageHome);
    TabControl1->addWidget(PageHome);
}

namespace {

// The link field's button: an arrow leaving a box, "open this address".
QIcon OpenLinkIcon(const QColor& colour)
{
    QIcon icon;
    for (int scale : {1, 2, 3}) {
        QPixmap pixmap(24 * scale, 24 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(6, 6), QPointF(6, 18), QPointF(18, 18),
                                  QPointF(18, 13)}));
        p.drawLine(QPointF(11, 13), QPointF(19, 5));
        p.drawPolyline(QPolygonF({QPointF(14, 5), QPointF(19, 5), QPointF(19, 10)}));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void TMainForm::BuildPageDetail()
{
    // The note page: the editor (PanelDetailRight: the memo over the link
    // fields of PanelDetailInput) or the rendered view (WebBrowserMd).
    PageDetail = Make<QWidget>(TabControl1, "PageDetail");
    auto* layout = PageLayout(PageDetail, 0);
    layout->setSpacing(0);

    PanelDetailRight = Make<QWidget>(PageDetail, "PanelDetailRight");
    auto* editor = new QVBoxLayout(PanelDetailRight);
    editor->setContentsMargins(8, 8, 8, 8);
    editor->setSpacing(6);
    MemoDoc = Make<QPlainTextEdit>(PanelDetailRight, "MemoDoc");
    MemoDoc->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoDoc->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MemoDoc->setProperty("quStyle", QStringLiteral("MemoStyleQu"));
    MemoDoc->setContextMenuPolicy(Qt::CustomContextMenu);
    LabelDoc = Keyed(MakePassiveLabel(MemoDoc->viewport(), "LabelDoc"), "Content");
    LabelDoc->move(6, 4);
    LabelDoc->setStyleSheet(QStringLiteral("color: #a0a0a0;"));
    editor->addWidget(MemoDoc, 1);

    PanelDetailInput = Make<QWidget>(PanelDetailRight, "PanelDetailInput");
    auto* inputs = new QVBoxLayout(PanelDetailInput);
    inputs->setContentsMargins(0, 0, 0, 0);
    inputs->setSpacing(6);
    EditUrl = MakeEdit(PanelDetailInput, "EditUrl", "URL", false);
    SearchEditButton1 = EditUrl->addAction(OpenLinkIcon(QColor(0x2e, 0x8b, 0x57)),
                                           QLineEdit::TrailingPosition);
    SearchEditButton1->setObjectName(QStringLiteral("SearchEditButton1"));
    EditLogin = MakeEdit(PanelDetailInput, "EditLogin", "Login", false);
    EditPwd = MakeEdit(PanelDetailInput, "EditPwd", "Password", true);
    // The fields hold whatever the store gave them, however long.
    for (QLineEdit* edit : {EditUrl, EditLogin, EditPwd}) {
        edit->setMaxLength(std::numeric_limits<int>::max());
        inputs->addWidget(edit);
    }
    editor->addWidget(PanelDetailInput);
    layout->addWidget(PanelDetailRight, 1);

    WebBrowserMd = new QuMarkdownView(PageDetail);
    WebBrowserMd->setObjectName(QStringLiteral("WebBrowserMd"));
    WebBrowserMd->hide();
    layout->addWidget(WebBrowserMd, 1);


    PopupMenuDoc = new QMenu(MemoDoc);
    PopupMenuDoc->setObjectName(QStringLiteral("PopupMenuDoc"));
    MenuItemUndo = MakeKeyedAction(PopupMenuDoc, "MenuItemUndo", "Undo");
    MenuItemCut = MakeKeyedAction(PopupMenuDoc, "MenuItemCut", "Cut");
    MenuItemCopy = MakeKeyedAction(PopupMenuDoc, "MenuItemCopy", "Copy");
    MenuItemPaste = MakeKeyedAction(PopupMenuDoc, "MenuItemPaste", "Paste");
    MenuItemSelectAll = MakeKeyedAction(PopupMenuDoc, "MenuItemSelectAll", "Select all");
    PopupMenuDoc->addSeparator();
    MenuItemUi = PopupMenuDoc->addMenu(QStringLiteral("UI project"));
    MenuItemUi->setObjectName(QStringLiteral("MenuItemUi"));
    MenuItemUi->menuAction()->setProperty("quKey", QStringLiteral("UI project"));
    MenuItemCustom = MakeKeyedAction(MenuItemUi, "MenuItemCustom", "Custom");
    MenuItemWhite = MakeKeyedAction(MenuItemUi, "MenuItemWhite", "White");
    MenuItemBlack = MakeKeyedAction(MenuItemUi, "MenuItemBlack", "Black");
    MenuItemBlue = MakeKeyedAction(MenuItemUi, "MenuItemBlue", "Blue");
    MenuItemGreen = MakeKeyedAction(MenuItemUi, "MenuItemGreen", "Green");
    MenuItemPink = MakeKeyedAction(MenuItemUi, "MenuItemPink", "Pink");
    MenuItemYellow = MakeKeyedAction(MenuItemUi, "MenuItemYellow", "Yellow");
    MenuItemGrey = MakeKeyedAction(MenuItemUi, "MenuItemGrey", "Grey");
    for (QAction* preset : MenuItemUi->actions())
        preset->setCheckable(true);
    MenuItemFontSize = MakeKeyedAction(PopupMenuDoc, "MenuItemFontSize", "Font size");
    PopupMenuDoc->addSeparator();
    MenuItemDocMore = MakeKeyedAction(PopupMenuDoc, "MenuItemDocMore", "More");
    MenuItemDocMore->setCheckable(true);
    MenuItemDocMore->setChecked(true);

    TabControl1->addWidget(PageDetail);
    ConnectEditorHandlers();
}

void TMainForm::BuildPageSync()
{
    PageSync = Make<QWidget>(TabControl1, "PageSync");
    auto* layout = PageLayout(PageSync, 20);

    // The account login.
    LayoutAccountLogin = Make<QWidget>(PageSync, "LayoutAccountLogin");
    auto* account = new QVBoxLayout(LayoutAccountLogin);
    account->setContentsMargins(10, 10, 10, 0);
    account->setSpacing(12);
    EditSyncAccount = MakeEdit(LayoutAccountLogin, "EditSyncAccount", "Account", false);
    EditSyncPassword = MakeEdit(LayoutAccountLogin, "EditSyncPassword", "Password", true);
    BtnSync = MakeButton(LayoutAccountLogin, "BtnSync", "Synchronize to Quillo", "ButtonStyleQuGreen");
    auto* links = new QHBoxLayout();
    ButtonRegister = MakeButton(LayoutAccountLogin, "ButtonRegister", "Register", "ButtonStyleQuLink");
    ButtonForget = MakeButton(LayoutAccountLogin, "ButtonForget", "Forget password ?", "ButtonStyleQuLink");
    links->addWidget(ButtonRegister);
    links->addStretch(1);
    links->addWidget(ButtonForget);
    ButtonWechatLogin = MakeButton(LayoutAccountLogin, "ButtonWechatLogin", "Login with Wechat",
                                   "ButtonStyleQuLink");
    LabelSync = Make<QLabel>(LayoutAccountLogin, "LabelSync");
    LabelSync->setAlignment(Qt::AlignCenter);
    LabelSync->setWordWrap(true);
    LabelSync->setTextFormat(Qt::PlainText);
    account->addWidget(EditSyncAccount);
    account->addWidget(EditSyncPassword);
    account->addWidget(BtnSync);
    account->addLayout(links);
    account->addWidget(ButtonWechatLogin, 0, Qt::AlignHCenter);
    account->addWidget(LabelSync);

    // The WeChat QR-code login.
    LayoutWechat = Make<QWidget>(PageSync, "LayoutWechat");
    auto* wechat = new QVBoxLayout(LayoutWechat);
    wechat->setContentsMargins(0, 10, 0, 0);
    wechat->setSpacing(12);
    ImageQrcode = Make<QLabel>(LayoutWechat, "ImageQrcode");
    ImageQrcode->setFixedSize(200, 200);
    ImageQrcode->setAlignment(Qt::AlignCenter);
    ImageQrcode->setScaledContents(true);
    LabelScanCode = Keyed(Make<QLabel>(LayoutWechat, "LabelScanCode"), "ScanCode");
    LabelScanCode->setAlignment(Qt::AlignCenter);
    LabelScanCode->setWordWrap(true);
    ButtonAccountLogin = MakeButton(LayoutWechat, "ButtonAccountLogin", "AccountLogin", "ButtonStyleQuLink");
    wechat->addWidget(ImageQrcode, 0, Qt::AlignHCenter);
    wechat->addWidget(LabelScanCode);
    wechat->addWidget(ButtonAccountLogin, 0, Qt::AlignHCenter);
    LayoutWechat->hide();

    layout->addWidget(LayoutAccountLogin);
    layout->addWidget(LayoutWechat);
    layout->addStretch(1);
    TimerQrcode = new QTimer(this);
    TimerQrcode->setObjectName(QStringLiteral("TimerQrcode"));
    TimerQrcode->setInterval(3600);
    TabControl1->addWidget(PageSync);

    // The sync button's dot and rotation, and the overlay of the other pages.
    RoundRectSyncFlag = new QuSyncDot(toolSync);
    RoundRectSyncFlag->setObjectName(QStringLiteral("RoundRectSyncFlag"));
    RoundRectSyncFlag->hide();
    FloatAnimationSyncButton = new QuSpinAnimation(toolSync);
    FloatAnimationSyncButton->setObjectName(QStringLiteral("FloatAnimationSyncButton"));
    SpinToolIcon(toolSync, MakeIcon(QuIcon::Sync, kHeadIconColor), FloatAnimationSyncButton);
    LayoutSyncFlag = new QuSyncOverlay(TabControl1, MakeIcon(QuIcon::Sync, kHeadIconColor));
    LayoutSyncFlag->setObjectName(QStringLiteral("LayoutSyncFlag"));
    LayoutSyncFlag->hide();
    FloatAnimationSyncPage = LayoutSyncFlag->Animation();
    FloatAnimationSyncPage->setObjectName(QStringLiteral("FloatAnimationSyncPage"));
}

void TMainForm::BuildPageTag()
{
    PageTag = Make<QWidget>(TabControl1, "PageTag");
    EditAddTag = MakeEdit(PageTag, "EditAddTag", "Input a new tag", false);
    // The rest of the page: MainFormTags.cpp.
    BuildTagsPage();
    TabControl1->addWidget(PageTag);
}

void TMainForm::BuildPageNotebooksSel()
{
    PageNotebooksSel = Make<QWidget>(TabControl1, "PageNotebooksSel");
    auto* layout = PageLayout(PageNotebooksSel, 0);
    listNotebooksSel = Make<QListWidget>(PageNotebooksSel, "listNotebooksSel");
    listNotebooksSel->setFrameShape(QFrame::NoFrame);
    listNotebooksSel->setIconSize(QSize(32, 32));
    listNotebooksSel->setItemDelegate(new QuTwoLineDelegate(listNotebooksSel, 56, Qt::ElideRight));
    listNotebooksSel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(listNotebooksSel);
    TabControl1->addWidget(PageNotebooksSel);
}

void TMainForm::LayoutOverlays()
{
    if (MultiViewMain && MultiViewMain->isVisible())
        MultiViewMain->setGeometry(rect());
    if (LayoutMessage) {
        LayoutMessage->setGeometry(rect());
        // At least 172 x 30, wider for a longer text, never past the window.
        const int maxWidth = qMax(172, width() - 40);
        LabelMessage->setMaximumWidth(maxWidth - 24);
        const int textWidth = LabelMessage->fontMetrics().horizontalAdvance(LabelMessage->text());
        const int boxWidth = qBound(172, textWidth + 24 + 8, maxWidth);
        const int boxHeight = qMax(30, LabelMessage->heightForWidth(boxWidth - 24) + 8);
        RoundRectMessage->setGeometry((width() - boxWidth) / 2, height() - 68 - boxHeight,
                                      boxWidth, boxHeight);
    }
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutOverlays();
}

} // namespace quillo
