#pragma once
// The about page (PageAbout): the logo, the program's titles and version,
// the website and manual links, and on the first run the start button that
// leads from this welcome page to the notebook.
#include "ui/widgets/Frame.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quillo {

class QuAboutScreen : public QWidget {
    Q_OBJECT

public:
    QuAboutScreen(QuFrame& frame, QWidget* parent);

    // "V " and the program's version.
    static QString VersionText();
    void ShowVersion();
    // The start button shows on the first run only.
    void SetStartShown(bool shown);
    // The titles in the frame's language.
    void ApplyCaptions(const QuFrame& frame);

    void ButtonStartClick();
    void ButtonWebsiteClick();
    void ButtonHelpClick();

signals:
    // The start button was clicked: the notebook of the start opens.
    void StartClicked();
    // A link of the page asks for this address in the browser.
    void UrlAsked(const QString& address);

private:
    QuFrame& m_frame;

    QLabel* LabelAboutTitle1 = nullptr;
    QLabel* LabelAboutTitle2 = nullptr;
    QLabel* LabelVersion = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonWebsite = nullptr;
    QPushButton* ButtonHelp = nullptr;
};

} // namespace quillo
