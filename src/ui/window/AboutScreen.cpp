/*
 * The about page: the logo, two translated titles, a version line, website and manual link
 * buttons, and a Start button at the bottom right. Start hides itself and emits StartClicked; the
 * link buttons emit UrlAsked with a translated entry, connected through ConnectGuarded with the
 * frame and a handler name. ApplyCaptions updates the titles after a language change, and
 * ShowVersion must be called to fill in the version.
 */
#include "AboutScreen.h"


#include "ui/widgets/Builders.h"
#include "ui/widgets/Icons.h"

#include "settings/Settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo {

QuAboutScreen::QuAboutScreen(QuFrame& frame, QWidget* parent) : QWidget(parent), m_frame(frame)
{
    setObjectName(QStringLiteral("PageAbout"));
    auto* layout = PageLayout(this, 24);
    // Stretch 1 above and 2 below puts the content above the centre, with the spare height split
    // 1:2.
    layout->addStretch(1);
    auto* logo = Make<QLabel>(this, "ImageAboutLogo");
    // The logo is drawn at 64x64 in the same colour value that AccentColour returns.
    logo->setPixmap(MakeIcon(QuIcon::Logo, QColor(0x2e, 0x8b, 0x57)).pixmap(64, 64));
    logo->setAlignment(Qt::AlignCenter);
    LabelAboutTitle1 = Keyed(Make<QLabel>(this, "LabelAboutTitle1"), "AboutTitle1");
    LabelAboutTitle1->setAlignment(Qt::AlignCenter);
    LabelAboutTitle1->setWordWrap(true);
    LabelAboutTitle2 = Keyed(Make<QLabel>(this, "LabelAboutTitle2"), "AboutTitle2");
    LabelAboutTitle2->setAlignment(Qt::AlignCenter);
    LabelAboutTitle2->setWordWrap(true);
    // The version label has no key; only ShowVersion sets its text.
    LabelVersion = Make<QLabel>(this, "LabelVersion");
    LabelVersion->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    layout->addWidget(LabelAboutTitle1);
    layout->addWidget(LabelAboutTitle2);
    layout->addWidget(LabelVersion);
    // The website button's caption is its address (the entry "Website").
    auto* links = new QHBoxLayout();
    links->setSpacing(8);
    ButtonWebsite = MakeButton(this, "ButtonWebsite", "Website", "ButtonStyleQuLink");
    ButtonHelp = MakeButton(this, "ButtonHelp", "Manual", "ButtonStyleQuLink");
    links->addStretch(1);
    links->addWidget(ButtonWebsite);
    links->addWidget(ButtonHelp);
    links->addStretch(1);
    layout->addLayout(links);
    layout->addStretch(2);
    auto* corner = new QHBoxLayout();
    corner->addStretch(1);
    ButtonStart = MakeButton(this, "ButtonStart", "Start", "ButtonStyleQuGreen");
    ButtonStart->setMinimumWidth(110);
    corner->addWidget(ButtonStart);
    layout->addLayout(corner);

    connect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
    ConnectGuarded(m_frame, "ButtonWebsiteClick", ButtonWebsite, &QPushButton::clicked, this,
                   [this](auto&&...) { ButtonWebsiteClick(); });
    ConnectGuarded(m_frame, "ButtonHelpClick", ButtonHelp, &QPushButton::clicked, this,
                   [this](auto&&...) { ButtonHelpClick(); });
}

QString QuAboutScreen::VersionText()
{
    // "V " followed by the application version.
    return QStringLiteral("V %1").arg(GetApplicationVersion());
}

void QuAboutScreen::ShowVersion()
{
    LabelVersion->setText(VersionText());
}

void QuAboutScreen::SetStartShown(bool shown)
{
    ButtonStart->setVisible(shown);
}

void QuAboutScreen::ApplyCaptions(const QuFrame& frame)
{
    LabelAboutTitle1->setText(frame.Tr(QStringLiteral("AboutTitle1")));
    LabelAboutTitle2->setText(frame.Tr(QStringLiteral("AboutTitle2")));
}

void QuAboutScreen::ButtonStartClick()
{
    // Hidden before the signal, so it can't be pressed twice; SetStartShown can show it again.
    ButtonStart->hide();
    emit StartClicked();
}

void QuAboutScreen::ButtonWebsiteClick()
{
    // The address is the "Website" entry in the current language, the same text the button shows
    // as its caption.
    emit UrlAsked(m_frame.Tr(QStringLiteral("Website")));
}

void QuAboutScreen::ButtonHelpClick()
{
    // The manual's address comes from the separate "UrlHelp" entry, not from the "Manual" caption.
    emit UrlAsked(m_frame.Tr(QStringLiteral("UrlHelp")));
}

} // namespace quillo
