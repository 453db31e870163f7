/*
 * Shows the account's server notebooks in a two-line list and turns a click into a notebook
 * choice. FillNotebooks and InsertNotebook parse the account client's JSON answers and build their
 * rows through MakeNotebookItem, which stores each notebook's title, description and uuid on the
 * item. A click checks the sync state and the file's bound notebook before handing the uuid and
 * title to the sync screen's ChooseNotebook. toolNotebookClick asks for a title, checks its length
 * and starts CreateNotebook, whose answer returns to the sync screen and from there to
 * InsertNotebook.
 */
#include "NotebooksPage.h"

#include "SyncScreen.h"

#include "ui/widgets/Builders.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Prompts.h"
#include "ui/widgets/TwoLineDelegate.h"
#include "ui/widgets/Widgets.h"

#include "account/QuLogin.h"
#include "codec/JsonFields.h"
#include "store/QuData.h"

#include <QFrame>
#include <QListWidget>
#include <QVBoxLayout>

#include <rapidjson/document.h>

namespace quillo {

namespace {

// Counted in QString units by toolNotebookClick: a title of 64 passes and one of 65 is refused.
constexpr int kMaxNotebookTitleLength = 64;
// The notebook rows keep their uuid here (never shown).
constexpr int kRoleNotebookUuid = Qt::UserRole + 20;

// Fails on malformed JSON and also on valid JSON whose top level is not an object, such as an
// array.
bool ParseObject(const QString& text, rapidjson::Document& document)
{
    const QByteArray bytes = text.toUtf8();
    // The explicit length means the parse does not depend on a terminating zero.
    document.Parse(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return !document.HasParseError() && document.IsObject();
}

QListWidgetItem* MakeNotebookItem(const rapidjson::Value* notebook)
{
    // On the selection's accent the picture takes the selected text's white.
    auto* item = new QListWidgetItem(MakeIcon(QuIcon::Notebook, QColor(0x2e, 0x8b, 0x57), Qt::white),
                                     GetJsonString(notebook, "title"));
    item->setData(kRoleDetail, GetJsonString(notebook, "description"));
    item->setData(kRoleNotebookUuid, GetJsonString(notebook, "uuid"));
    // A width of 0 leaves the width to the list, and the height of 56 matches the row height given
    // to the delegate.
    item->setSizeHint(QSize(0, 56));
    return item;
}

} // namespace

QuNotebooksPage::QuNotebooksPage(QuFrame& frame, QuSyncScreen& sync, QuData& data, TaskHost& tasks,
                                 QWidget* parent)
    : QWidget(parent), m_frame(frame), m_sync(sync), m_data(data), m_tasks(tasks)
{
    setObjectName(QStringLiteral("PageNotebooksSel"));
    auto* layout = PageLayout(this, 0);
    listNotebooksSel = Make<QListWidget>(this, "listNotebooksSel");
    listNotebooksSel->setFrameShape(QFrame::NoFrame);
    listNotebooksSel->setIconSize(QSize(32, 32));
    listNotebooksSel->setItemDelegate(new QuTwoLineDelegate(listNotebooksSel, 56, Qt::ElideRight));
    listNotebooksSel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(listNotebooksSel);
    ConnectGuarded(m_frame, "listNotebooksSelItemClick", listNotebooksSel, &QListWidget::itemClicked, this,
                   [this](QListWidgetItem* item) { listNotebooksSelItemClick(item); });
}

void QuNotebooksPage::Clear()
{
    listNotebooksSel->clear();
}

void QuNotebooksPage::FillNotebooks(const QString& answer)
{
    rapidjson::Document document;
    if (!ParseObject(answer, document))
        return;
    const rapidjson::Value* notebooks = GetJsonArray(&document, "notebooks");
    if (!notebooks)
        return;
    // An empty array hides the list but removes no rows. A missing array or unreadable JSON has
    // already returned with nothing changed.
    if (notebooks->Empty()) {
        listNotebooksSel->hide();
        return;
    }
    listNotebooksSel->show();
    // Rows are appended in the answer's order, after any rows already present; callers clear first
    // when they want a fresh list.
    for (const rapidjson::Value& notebook : notebooks->GetArray())
        listNotebooksSel->addItem(MakeNotebookItem(&notebook));
}

bool QuNotebooksPage::InsertNotebook(const QString& answer)
{
    rapidjson::Document document;
    if (!ParseObject(answer, document))
        return false;
    // The answer itself is the notebook object. The new row goes to row 0, and show undoes a hide
    // left by an earlier empty list.
    listNotebooksSel->insertItem(0, MakeNotebookItem(&document));
    listNotebooksSel->show();
    return true;
}

void QuNotebooksPage::listNotebooksSelItemClick(QListWidgetItem* item)
{
    // Clicks are ignored while a sync runs, and also for a null item.
    if (m_frame.IsSyncing() || !item)
        return;
    // Cut to 22 characters, so a longer stored value compares with the bound uuid by its first 22.
    const QString uuid = item->data(kRoleNotebookUuid).toString().left(kNotebookUuidLength);
    const QuDbConfig* config = m_data.GetConfig();
    // An empty bound uuid means the file is not yet tied, so any notebook may be chosen. The bound
    // notebook itself may always be chosen again.
    if (!config->notebook_uuid.isEmpty() && uuid != config->notebook_uuid) {
        // A notebook file syncs with one server notebook only.
        const QString text = QStringLiteral("%1 %2 !").arg(m_frame.Tr(QStringLiteral("DifferentNotebook")),
                                                           config->notebook_title);
        m_frame.Prompts().Message(window(), text, m_frame.Caption(QStringLiteral("Ok")));
        return;
    }
    // item->text() is the title shown on the row.
    m_sync.ChooseNotebook(uuid, item->text());
}

void QuNotebooksPage::toolNotebookClick()
{
    QString title;
    // A cancelled input ends here with nothing shown.
    if (!m_frame.Prompts().InputText(window(), m_frame.Tr(QStringLiteral("createNotebook")),
                                     m_frame.Tr(QStringLiteral("InputTitle")),
                                     m_frame.Caption(QStringLiteral("Ok")), m_frame.Tr(QStringLiteral("Cancel")),
                                     title))
        return;
    if (title.isEmpty()) {
        m_frame.ShowToast(QStringLiteral("msgInputEmpty"));
        return;
    }
    if (title.size() > kMaxNotebookTitleLength) {
        m_frame.ShowToast(QStringLiteral("msgInputTooLong"));
        return;
    }
    // The description is sent empty.
    CreateNotebook(m_tasks, m_sync, m_data.GetConfig()->token, title, QString());
}

} // namespace quillo
