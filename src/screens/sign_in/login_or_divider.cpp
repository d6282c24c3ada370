/*
 * Sets a muted label between two dividers of equal stretch, which keeps the text in the middle;
 * the label starts empty and its owner fills it through label().
 */
#include "screens/sign_in/login_or_divider.h"

#include "toolkit/divider.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>

LoginOrDivider::LoginOrDivider(QWidget* parent)
    : QWidget(parent)
    , _label(new ThemedLabel(QString(), TextStyle::labelMedium, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    _label->setColorRole(theme_color::muted);
    layout->addWidget(new Divider, 1);
    layout->addWidget(_label);
    layout->addWidget(new Divider, 1);
}
