#pragma once
// A colour chooser: a drop-down of colour swatches whose entry also takes a
// typed colour (#RRGGBB, or #AARRGGBB with its opacity). Colours are 32-bit
// ARGB values.
#include <QComboBox>

#include <cstdint>

namespace quillo {

class QuColorPicker : public QComboBox {
    Q_OBJECT
public:
    explicit QuColorPicker(QWidget* parent = nullptr);
    // The chosen colour; a typed text that is no colour leaves the last one.
    uint32_t Color() const;
    // Chooses argb, adding it to the list when it is not there.
    void SetColor(uint32_t argb);
    // "#RRGGBB" for an opaque colour, "#AARRGGBB" otherwise.
    static QString ColorName(uint32_t argb);
    // The ARGB value of such a text; false when it is none.
    static bool ParseColor(const QString& text, uint32_t* argb);

private:
    int IndexOf(uint32_t argb) const;
    void AddColor(uint32_t argb);
    uint32_t m_color = 0xFF000000u;
};

} // namespace quillo
