/*
 * Builds an editable drop-down of colour swatches in which each item keeps its ARGB value under
 * its own data role, apart from its display text. Choosing an item sets m_color through
 * currentIndexChanged. A typed entry is parsed when editing ends: a valid one goes through
 * SetColor, which adds an unlisted colour as a new item, and anything else reverts the text to the
 * last colour's name.
 */
#include "QuColorPicker.h"

#include <QColor>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>

namespace quillo {

namespace {

// The swatches offered; the note presets' colours first.
constexpr uint32_t kSwatches[] = {
    0xFFFFFFFFu, 0xFF333333u, 0xFF414858u, 0xFFCCE3E5u, 0xFF34621Eu, 0xFFCDE0E7u,
    0xFF194E82u, 0xFFF0E4CEu, 0xFF3B270Cu, 0xFFFFF4F8u, 0xFFC64D74u, 0xFF393D49u,
    0xFFB2A7A2u, 0xFF000000u, 0xFF808080u, 0xFFC0C0C0u, 0xFFFF0000u, 0xFF00A000u,
    0xFF0000FFu, 0xFFFFFF00u,
};

// The role holding each item's ARGB value, so that the value never has to be parsed back from the
// item's text.
constexpr int kRoleArgb = Qt::UserRole + 1;

QIcon Swatch(uint32_t argb)
{
    // The icon is 18x18: a grey one-pixel border around a 16x16 fill.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // A chequer under the colour shows its opacity.
    painter.fillRect(1, 1, 8, 8, Qt::lightGray);
    painter.fillRect(9, 9, 8, 8, Qt::lightGray);
    painter.fillRect(1, 1, 16, 16, QColor::fromRgba(argb));
    painter.setPen(QColor(0x90, 0x90, 0x90));
    painter.drawRect(0, 0, 17, 17);
    return QIcon(pixmap);
}

} // namespace

QuColorPicker::QuColorPicker(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The pattern still lets partial text through while typing, so ParseColor makes the final
    // check of the length and the digits.
    lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("#?([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})?")), this));
    for (uint32_t argb : kSwatches)
        AddColor(argb);
    setCurrentIndex(IndexOf(m_color));
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // An index of -1 (no current item) leaves m_color as it was.
        if (index >= 0)
            m_color = itemData(index, kRoleArgb).toUInt();
    });
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] {
        uint32_t typed = 0;
        if (ParseColor(lineEdit()->text(), &typed))
            SetColor(typed);
        else
            setEditText(ColorName(m_color));
    });
}

uint32_t QuColorPicker::Color() const
{
    uint32_t typed = 0;
    // A text typed and not yet confirmed counts as chosen.
    if (ParseColor(currentText(), &typed))
        return typed;
    return m_color;
}

void QuColorPicker::SetColor(uint32_t argb)
{
    m_color = argb;
    if (IndexOf(argb) < 0)
        AddColor(argb);
    setCurrentIndex(IndexOf(argb));
    setEditText(ColorName(argb));
}

QString QuColorPicker::ColorName(uint32_t argb)
{
    const QColor colour = QColor::fromRgba(argb);
    // For example, 0xFF1A2B3C gives "#1A2B3C" and 0x801A2B3C gives "#801A2B3C".
    return colour.alpha() == 255 ? colour.name(QColor::HexRgb).toUpper()
                                 : colour.name(QColor::HexArgb).toUpper();
}

bool QuColorPicker::ParseColor(const QString& text, uint32_t* argb)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() != 6 && digits.size() != 8)
        return false;
    bool ok = false;
    const uint32_t value = digits.toUInt(&ok, 16);
    if (!ok)
        return false;
    *argb = digits.size() == 6 ? (0xFF000000u | value) : value;
    return true;
}

int QuColorPicker::IndexOf(uint32_t argb) const
{
    for (int i = 0; i < count(); ++i) {
        // The first match wins when a colour appears twice.
        if (itemData(i, kRoleArgb).toUInt() == argb)
            return i;
    }
    return -1;
}

void QuColorPicker::AddColor(uint32_t argb)
{
    addItem(Swatch(argb), ColorName(argb));
    // The value goes on the item just appended, which is the last one.
    setItemData(count() - 1, argb, kRoleArgb);
}

} // namespace quillo
