#pragma once
// The tag buttons of one row of the tags page, kept in a flow layout: the
// record's own tags (record mode) or the notebook's other tags (available
// mode). The panel makes the buttons and removes them again; a removed
// button is hidden at once and freed later, so a button may ask for its own
// removal from inside its click.
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <vector>

namespace quillo {

class QuFlowLayout;

class QuTagsPanel {
public:
    using ClickHandler = std::function<void(QPushButton* sender)>;

    QuTagsPanel() = default;
    ~QuTagsPanel();
    QuTagsPanel(const QuTagsPanel&) = delete;
    QuTagsPanel& operator=(const QuTagsPanel&) = delete;

    // Binds the widget whose flow layout shows the buttons (it gets one when
    // it has none) and the mode.
    void Init(QWidget* flowLayout, bool availableMode);
    // The buttons' click handler.
    void SetClickHandler(ClickHandler handler) { m_onClick = std::move(handler); }

    // Shows exactly the tags of a tags text (each tag followed by ","); false
    // without a layout or for an empty text.
    bool SetTags(const QString& tags);
    // One button more; false without a layout or for an empty tag.
    bool AddTag(const QString& tag);
    void Clear();

    bool AvailableMode() const { return m_availableMode; }
    // The texts of the buttons, in order.
    QStringList Tags() const;
    std::vector<QPushButton*> Buttons() const;

private:
    QWidget* m_host = nullptr;
    QuFlowLayout* m_layout = nullptr;
    bool m_availableMode = false;
    std::vector<QPointer<QPushButton>> m_buttons;
    ClickHandler m_onClick;
};

} // namespace quillo
