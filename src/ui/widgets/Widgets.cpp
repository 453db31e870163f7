#include "Widgets.h"

#include <QAction>
#include <QMenu>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace quillo {

QuListBoxItem::QuListBoxItem(QWidget* parent) : QAbstractButton(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->setSpacing(2);
    m_text = MakePassiveLabel(this, "text");
    m_detail = MakePassiveLabel(this, "detail");
    m_detail->setWordWrap(true);
    layout->addWidget(m_text);
    layout->addWidget(m_detail);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
}

void QuListBoxItem::SetDetail(const QString& detail)
{
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

QString QuListBoxItem::Detail() const { return m_detail->text(); }

void QuListBoxItem::setText(const QString& text)
{
    m_text->setText(text);
    QAbstractButton::setText(text);
}

QString QuListBoxItem::text() const { return m_text->text(); }

void QuListBoxItem::SetAccessory(QWidget* accessory)
{
    m_accessory = accessory;
    accessory->setParent(this);
    const QSize size = accessory->sizeHint();
    accessory->resize(size);
    QMargins margins = layout()->contentsMargins();
    margins.setRight(margins.left() + size.width() + 8);
    layout()->setContentsMargins(margins);
    accessory->show();
}

bool QuListBoxItem::event(QEvent* event)
{
    const bool handled = QAbstractButton::event(event);
    if (event->type() == QEvent::Polish)
        KeepLineHeights();
    return handled;
}

void QuListBoxItem::KeepLineHeights()
{
    static const QString sample = QStringLiteral("\u6c49Ag");
    for (QLabel* line : {m_text, m_detail}) {
        line->ensurePolished();
        const QFontMetrics metrics(line->font());
        line->setMinimumHeight(
            metrics.boundingRect(QRect(0, 0, 1000, 1000), Qt::TextSingleLine, sample).height());
    }
}

void QuListBoxItem::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (m_accessory)
        m_accessory->move(width() - layout()->contentsMargins().left() - m_accessory->width(),
                          (height() - m_accessory->height()) / 2);
}

QSize QuListBoxItem::sizeHint() const
{
    return layout() ? layout()->sizeHint().expandedTo(QSize(100, 44)) : QSize(100, 44);
}

void QuListBoxItem::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (isDown() || underMouse())
        painter.fillRect(rect(), isDown() ? QColor(0xe6, 0xf2, 0xeb) : QColor(0xf1, 0xf8, 0xf4));
}

QuDrawer::QuDrawer(QWidget* parent, int panelWidth)
    : QWidget(parent), m_panel(new QWidget(this)), m_panelWidth(panelWidth)
{
    m_panel->setObjectName(QStringLiteral("DrawerPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    m_panel->setAutoFillBackground(true);
    hide();
}

void QuDrawer::Open()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
}

void QuDrawer::Close() { hide(); }

void QuDrawer::mousePressEvent(QMouseEvent* event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        Close();
}

void QuDrawer::resizeEvent(QResizeEvent*)
{
    m_panel->setGeometry(0, 0, qMin(m_panelWidth, width()), height());
}

void QuDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

QuTwoLineDelegate::QuTwoLineDelegate(QObject* parent, int rowHeight,
                                     Qt::TextElideMode detailElide)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight), m_detailElide(detailElide)
{
}

void QuTwoLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const QVariant detail = index.data(kRoleDetail);
    if (!detail.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const QString text = base.text;
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The picture is drawn here: the style would tint it with the accent,
    // the colour of the selection under it. On an active selection (the
    // accent) it takes its selected colours, elsewhere (the pale inactive
    // selection too) its own.
    const QIcon icon = base.icon;
    QRect iconRect;
    if (!icon.isNull())
        iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &base, widget);
    base.icon = QIcon();
    base.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
    QRect area = option.rect.adjusted(12, 4, -8, -4);
    if (!icon.isNull()) {
        const bool onAccent = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active);
        const QIcon::Mode mode = !(option.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : onAccent                              ? QIcon::Selected
                                                                         : QIcon::Normal;
        icon.paint(painter, iconRect, base.decorationAlignment, mode, QIcon::Off);
        area.setLeft(iconRect.right() + 8);
    }
    painter->save();
    QFont font = option.font;
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QFontMetrics fm(font);
    const int half = area.height() / 2;
    painter->drawText(QRect(area.left(), area.top(), area.width(), half),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(text, Qt::ElideRight, area.width()));
    font = DetailFont(font);
    painter->setFont(font);
    painter->setPen(DetailColor());
    const QFontMetrics small(font);
    painter->drawText(QRect(area.left(), area.top() + half, area.width(), area.height() - half),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      small.elidedText(detail.toString(), m_detailElide, area.width()));
    painter->restore();
}

QFont QuTwoLineDelegate::DetailFont(const QFont& title)
{
    constexpr double kScale = 0.82;
    QFont font = title;
    if (title.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(title.pixelSize() * kScale)));
    else if (title.pointSizeF() > 0)
        font.setPointSizeF(title.pointSizeF() * kScale);
    return font;
}

QColor QuTwoLineDelegate::DetailColor()
{
    return QColor(0x99, 0x99, 0x99);
}

QSize QuTwoLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(kRoleDetail).isValid())
        size.setHeight(m_rowHeight);
    return size;
}

namespace {

class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (!key->isAutoRepeat())
                    m_action();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

void OnEnterPressed(QWidget* edit, std::function<void()> action)
{
    edit->installEventFilter(new EnterFilter(edit, std::move(action)));
}

QAction* RevealActionOf(const QLineEdit* edit)
{
    return qobject_cast<QAction*>(edit->property("quRevealAction").value<QObject*>());
}

void MaskPasswordEdit(QLineEdit* edit, bool masked)
{
    if (QAction* reveal = RevealActionOf(edit)) {
        reveal->blockSignals(true);
        reveal->setChecked(false);
        reveal->blockSignals(false);
        reveal->setVisible(masked);
    }
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

QLabel* MakePassiveLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return label;
}

QAction* MakeKeyedAction(QMenu* menu, const char* name, const char* key)
{
    QAction* action = menu->addAction(QLatin1String(key));
    action->setObjectName(QLatin1String(name));
    action->setProperty("quKey", QLatin1String(key));
    return action;
}

} // namespace quillo
