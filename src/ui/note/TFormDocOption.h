#pragma once
// The note-appearance dialog: the own background and font colours of the
// note, or its font size. Made anew for each showing. However it closes
// (its Close button, Esc, the window's close box) it writes what it shows
// into the state; there is no cancel.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace quillo {

struct QuUiState;
class QuColorPicker;

class TFormDocOption : public QDialog {
    Q_OBJECT
public:
    // state: the main window's state, read now and written on close; tr:
    // the window's caption lookup (a key without an entry reads as itself).
    TFormDocOption(QuUiState& state, std::function<QString(const QString&)> tr,
                   QWidget* parent = nullptr);

    // true shows the two colours and hides the font size; false the opposite.
    void SetPanelType(bool colours);

    QWidget* LayoutBkColor = nullptr;
    QWidget* LayoutFontColor = nullptr;
    QWidget* LayoutFontSize = nullptr;
    QuColorPicker* ComboColorBoxBk = nullptr;
    QuColorPicker* ComboColorBoxFont = nullptr;
    QSpinBox* SpinBoxDocFontSize = nullptr;
    QPushButton* ButtonOptionCancel = nullptr;

    void done(int result) override;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormClose();

    QuUiState& m_state;
    std::function<QString(const QString&)> m_tr;
    bool m_written = false;
};

} // namespace quillo
