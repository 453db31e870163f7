/*
 * Builds the note-appearance dialog in code: a title, two colour pickers and a font-size spin box,
 * each wrapped by Row in a labelled block, and a Close button. FormCreate loads the pickers and
 * the spin box from the shared state while the dialog is built. SetPanelType then decides which
 * blocks show, and that choice also decides what is saved. Every close passes through done, which
 * calls FormClose once to write only the visible block's values back before QDialog closes.
 */
#include "TFormDocOption.h"

#include "QuColorPicker.h"
#include "settings/Settings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quillo {

namespace {

// Stacks a label above field in a widget called name. The label's name gets "Label" appended, so
// "LayoutBkColor" gives "LayoutBkColorLabel". The field is reparented into the row and given a
// minimum height of 34.
QWidget* Row(QWidget* parent, const char* name, const QString& text, QWidget* field)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("%1Label").arg(QLatin1String(name)));
    layout->addWidget(label);
    field->setParent(row);
    field->setMinimumHeight(34);
    layout->addWidget(field);
    return row;
}

} // namespace

TFormDocOption::TFormDocOption(QuUiState& state, std::function<QString(const QString&)> tr,
                               QWidget* parent)
    : QDialog(parent), m_state(state), m_tr(std::move(tr))
{
    setObjectName(QStringLiteral("FormDocOption"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The size is fixed, so hiding blocks does not shrink the dialog: the stretch below takes up
    // the freed space.
    setFixedSize(315, 462);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(m_tr(QStringLiteral("Custom UI project")), this);
    title->setObjectName(QStringLiteral("LabelDocOptionTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    layout->addWidget(title);

    ComboColorBoxBk = new QuColorPicker(this);
    ComboColorBoxBk->setObjectName(QStringLiteral("ComboColorBoxBk"));
    ComboColorBoxFont = new QuColorPicker(this);
    ComboColorBoxFont->setObjectName(QStringLiteral("ComboColorBoxFont"));
    SpinBoxDocFontSize = new QSpinBox(this);
    SpinBoxDocFontSize->setObjectName(QStringLiteral("SpinBoxDocFontSize"));
    // A stored size outside 0 to 300 is clamped when setValue loads it.
    SpinBoxDocFontSize->setRange(0, 300);
    LayoutBkColor = Row(this, "LayoutBkColor", m_tr(QStringLiteral("Background color")), ComboColorBoxBk);
    LayoutFontColor = Row(this, "LayoutFontColor", m_tr(QStringLiteral("Font color")), ComboColorBoxFont);
    LayoutFontSize = Row(this, "LayoutFontSize", m_tr(QStringLiteral("Font size")), SpinBoxDocFontSize);
    layout->addWidget(LayoutBkColor);
    layout->addWidget(LayoutFontColor);
    layout->addWidget(LayoutFontSize);
    layout->addStretch(1);

    ButtonOptionCancel = new QPushButton(m_tr(QStringLiteral("Close")), this);
    ButtonOptionCancel->setObjectName(QStringLiteral("ButtonOptionCancel"));
    ButtonOptionCancel->setProperty("quStyle", QStringLiteral("ButtonStyleQuGreen"));
    ButtonOptionCancel->setMinimumHeight(38);
    // Kept from becoming the dialog's default button when it takes focus.
    ButtonOptionCancel->setAutoDefault(false);
    // Close ends as Accepted, but the result code does not change what is written, because done
    // writes in every case.
    connect(ButtonOptionCancel, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    layout->addWidget(ButtonOptionCancel);
    // Runs last, once the pickers and the spin box exist.
    FormCreate();
}

void TFormDocOption::FormCreate()
{
    ComboColorBoxBk->SetColor(m_state.DocBkColor);
    ComboColorBoxFont->SetColor(m_state.DocFontColor);
    SpinBoxDocFontSize->setValue(m_state.DocFontSize);
    setWindowTitle(m_tr(QStringLiteral("Custom UI project")));
}

void TFormDocOption::SetPanelType(bool colours)
{
    LayoutBkColor->setVisible(colours);
    LayoutFontColor->setVisible(colours);
    LayoutFontSize->setVisible(!colours);
}

void TFormDocOption::FormClose()
{
    // Guards against a second write when done is reached twice, for example by Esc and then the
    // button.
    if (m_written)
        return;
    m_written = true;
    // isHidden reflects SetPanelType's explicit hide even while the dialog is not shown. The
    // colours mode writes both colours, and the font-size mode writes only the size.
    if (!LayoutFontColor->isHidden()) {
        m_state.DocBkColor = ComboColorBoxBk->Color();
        m_state.DocFontColor = ComboColorBoxFont->Color();
    } else {
        // Commits text still being typed in the spin box, so a size typed without Enter is saved
        // too.
        SpinBoxDocFontSize->interpretText();
        m_state.DocFontSize = SpinBoxDocFontSize->value();
    }
}

void TFormDocOption::done(int result)
{
    // Every way of closing ends here: the button, Esc and the close box.
    FormClose();
    QDialog::done(result);
}

void TFormDocOption::keyReleaseEvent(QKeyEvent* event)
{
    // Handled only while the dialog is shown. Even Esc writes the values, through done.
    if (event->key() == Qt::Key_Escape && isVisible()) {
        done(QDialog::Rejected);
        return;
    }
    QDialog::keyReleaseEvent(event);
}

} // namespace quillo
