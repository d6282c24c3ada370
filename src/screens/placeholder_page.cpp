/*
 * Uses one class name as the page's object name and title and as the text of a centred, muted
 * label.
 */
#include "screens/placeholder_page.h"

#include "toolkit/themed_label.h"

PlaceholderPage::PlaceholderPage(const QString& className, QWidget* parent)
    : Page(parent) {
    setObjectName(className);
    setTitle(className);
    auto* name = new ThemedLabel(className, TextStyle::titleMedium);
    name->setObjectName(QStringLiteral("placeholder-name"));
    name->setAlignment(Qt::AlignCenter);
    name->setColorRole(theme_color::muted);
    setBody(name);
}
