/*
 * Makes, lists and removes the tag buttons of one panel inside the flow layout of a host widget.
 * Init must run first: it binds the host and finds or makes its layout, and every other call
 * changes nothing without one. SetTags empties the row and then makes one button per piece of a
 * comma text through AddTag, which stores the raw tag on the button and sends its click to the
 * handler. Clear hides the buttons and schedules their deletion. The buttons are held through
 * QPointer, so Tags, Buttons and Clear skip any that Qt has already destroyed.
 */
#include "TagsPanel.h"

#include "FlowLayout.h"

#include <QFontMetrics>

namespace quillo {

namespace {

// Fixed height of every tag button, in pixels; only the width follows the text.
constexpr int kButtonHeight = 20;

// A button shows "&" as a shortcut mark unless it is doubled.
QString ButtonText(const QString& tag)
{
    // The button text is the only place where ampersands are doubled: "R&D" shows as "R&D" from
    // "R&&D", while the quTag property keeps "R&D".
    QString text = tag;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Buttons already destroyed with their host are null QPointers here and are skipped by Clear.
QuTagsPanel::~QuTagsPanel()
{
    Clear();
}

void QuTagsPanel::Init(QWidget* flowLayout, bool availableMode)
{
    m_host = flowLayout;
    m_availableMode = availableMode;
    m_layout = nullptr;
    if (!m_host)
        return;
    // A host whose layout is of another kind leaves m_layout null, so SetTags and AddTag return
    // false from then on.
    m_layout = dynamic_cast<QuFlowLayout*>(m_host->layout());
    if (!m_layout && !m_host->layout())
        m_layout = new QuFlowLayout(m_host);
}

bool QuTagsPanel::SetTags(const QString& tags)
{
    if (!m_layout)
        return false;
    // The row is emptied before the text is checked, so an empty text leaves no buttons and
    // returns false.
    Clear();
    if (tags.isEmpty())
        return false;
    // With the trailing comma, "a,b," splits into "a", "b" and an empty last piece, which AddTag
    // turns away.
    for (const QString& tag : tags.split(QLatin1Char(',')))
        AddTag(tag);
    return true;
}

bool QuTagsPanel::AddTag(const QString& tag)
{
    if (!m_layout || tag.isEmpty())
        return false;
    auto* button = new QPushButton(m_host);
    button->setObjectName(m_availableMode ? QStringLiteral("ButtonAvailableTag")
                                          : QStringLiteral("ButtonTag"));
    button->setProperty("quStyle", button->objectName());
    button->setProperty("quTag", tag);
    button->setText(ButtonText(tag));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // Polishing applies the style sheet first, so the metrics below measure the font the button
    // will really draw with.
    button->ensurePolished();
    const QFontMetrics metrics(button->font());
    // The width measures the raw tag, not the doubled text, plus 18 pixels: a tag 40 pixels wide
    // gives a 58 by 20 button.
    button->setFixedSize(metrics.horizontalAdvance(tag) + 18, kButtonHeight);
    // The handler is read at click time, so SetClickHandler may come before or after the buttons
    // are made; the button as context ends the connection with it.
    QObject::connect(button, &QPushButton::clicked, button, [this, button] {
        if (m_onClick)
            m_onClick(button);
    });
    m_layout->addWidget(button);
    button->show();
    m_buttons.emplace_back(button);
    return true;
}

void QuTagsPanel::Clear()
{
    for (const QPointer<QPushButton>& button : m_buttons) {
        if (!button)
            continue;
        if (m_layout)
            m_layout->removeWidget(button);
        button->hide();
        // Never freed inside its own click: the click may be what cleared it.
        button->disconnect();
        button->deleteLater();
    }
    m_buttons.clear();
}

QStringList QuTagsPanel::Tags() const
{
    QStringList tags;
    for (const QPointer<QPushButton>& button : m_buttons) {
        if (button)
            tags << button->property("quTag").toString();
    }
    return tags;
}

std::vector<QPushButton*> QuTagsPanel::Buttons() const
{
    std::vector<QPushButton*> buttons;
    for (const QPointer<QPushButton>& button : m_buttons) {
        if (button)
            buttons.push_back(button);
    }
    return buttons;
}

} // namespace quillo
