#pragma once
// The window's base style under its style sheet: Qt's Fusion style with the
// check box mark drawn in the window's accent colour, crisp at any scale.
// The style sheet (resources/styles/main.qss) sets everything else.
#include <QColor>
#include <QProxyStyle>

namespace quillo {

// The one accent colour of the window (the style sheet's #2e8b57).
QColor AccentColour();

class QuStyle : public QProxyStyle {
    Q_OBJECT
public:
    QuStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
};

// Makes QuStyle the application's style once; later calls do nothing.
void UseWindowStyle();

// The window's style sheet (resources/styles/main.qss); a top-level box
// outside the window (the launch notice) sets it too, to look the same.
QString WindowStyleSheet();

} // namespace quillo
