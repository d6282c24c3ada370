/*
 * Shows a class name in the middle of an otherwise empty widget.
 */
#include "screens/placeholder_screen.h"

#include "theme/tavrik_theme.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& className, QWidget* parent)
    : QWidget(parent) {
    setObjectName(className);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(className, this);
    label->setObjectName(QStringLiteral("placeholder-name"));
    label->setAlignment(Qt::AlignCenter);
    // A plain QLabel knows no text styles, so the theme's font is set by hand.
    label->setFont(TavrikTheme::of(this).font(TextStyle::titleMedium));
    layout->addWidget(label);
}
