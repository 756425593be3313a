#include "AboutBox.h"

#include "LocalizedStrings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(TWBLocalizedString(QStringLiteral("About Tavi Workbench")));

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);

    auto *name = new QLabel(QApplication::applicationDisplayName(), this);
    name->setObjectName(QStringLiteral("aboutName"));
    QFont big = name->font();
    // Scaled from the label's own font, so it follows the user's font size: 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);

    auto *version = new QLabel(
        TWBLocalizedFormat(QStringLiteral("Version %1"), QApplication::applicationVersion()), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setAlignment(Qt::AlignCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *purpose = new QLabel(TWBLocalizedString(QStringLiteral(
                                   "Builds script plug-ins for the Tavi text editor: commands, "
                                   "their shortcuts, scripts and support files, and imports "
                                   "them from TextMate bundles.")),
        this);
    purpose->setWordWrap(true);
    purpose->setAlignment(Qt::AlignCenter);

    auto *copyright = new QLabel(TWBLocalizedString(QStringLiteral("© velmo")), this);
    copyright->setAlignment(Qt::AlignCenter);
    QFont small = copyright->font();
    // A 10 point font gives 8.5 points here.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    copyright->setFont(small);
    // Disabling the label draws it in the palette's muted colour; it takes no input, so nothing
    // else changes.
    copyright->setEnabled(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box reports it through rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 16);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addSpacing(4);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addSpacing(8);
    layout->addWidget(purpose);
    layout->addWidget(copyright);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Less the 32 pixel margins, 296 of the 360 are left for the text, so the wrapped purpose
    // grows downwards instead of widening the window.
    setFixedWidth(360);
}

AboutBox::~AboutBox() = default;
