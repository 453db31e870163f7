/*
 * Builds the window's common controls with a fixed look. Each maker names the widget through Make,
 * stores its translation key in a property and shows the key itself as the text until the window's
 * captions replace it. Edits and buttons share a 38-pixel minimum height, and edits and buttons
 * carry a style name in the property quStyle. A masked edit also gets a checkable reveal action
 * whose toggling switches its echo mode. PageLayout gives a page its column with equal margins and
 * 12-pixel spacing.
 */
#include "Builders.h"

#include "Icons.h"
#include "ListBoxItem.h"

#include <QAction>
#include <QColor>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace quillo {

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* promptKey, bool masked)
{
    auto* edit = Make<QLineEdit>(parent, name);
    // The prompt key lives in two places: the property, which the caption pass reads, and the
    // placeholder, which shows the raw key until that pass runs.
    edit->setProperty("quPromptKey", QLatin1String(promptKey));
    edit->setPlaceholderText(QLatin1String(promptKey));
    edit->setMinimumHeight(38);
    edit->setProperty("quStyle", QStringLiteral("EditStyleQuRoundCorner"));
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        QAction* reveal = edit->addAction(MakeIcon(QuIcon::Eye, QColor(0x80, 0x80, 0x80)),
                                          QLineEdit::TrailingPosition);
        // The reveal action is named after its edit, so an edit named "password" gets
        // "passwordReveal".
        reveal->setObjectName(QStringLiteral("%1Reveal").arg(QLatin1String(name)));
        reveal->setCheckable(true);
        // The edit is the connection's context, so the connection ends with the edit; checked
        // shows plain text and unchecked masks it again.
        QObject::connect(reveal, &QAction::toggled, edit, [edit](bool shown) {
            edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        });
        // Any road that masks the edit again also drops the reveal state.
        edit->setProperty("quRevealAction", QVariant::fromValue<QObject*>(reveal));
    }
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* key, const char* style)
{
    auto* button = Keyed(Make<QPushButton>(parent, name), key);
    button->setProperty("quStyle", QLatin1String(style));
    button->setMinimumHeight(38);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QuListBoxItem* MakeListItem(QWidget* parent, const char* name, const char* key, const char* detailKey)
{
    auto* item = Make<QuListBoxItem>(parent, name);
    item->setProperty("quKey", QLatin1String(key));
    item->setText(QLatin1String(key));
    // A null or empty detailKey sets no quDetailKey property and never calls SetDetail.
    if (detailKey && *detailKey) {
        item->setProperty("quDetailKey", QLatin1String(detailKey));
        item->SetDetail(QLatin1String(detailKey));
    }
    return item;
}

QVBoxLayout* PageLayout(QWidget* page, int margin)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(12);
    return layout;
}

} // namespace quillo
