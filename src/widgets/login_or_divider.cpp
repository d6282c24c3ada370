/*
 * Lays out a label between two thin lines that share the remaining width equally, so the label
 * stays in the middle.
 */
#include "widgets/login_or_divider.h"

#include "toolkit/themed_label.h"

#include <QFrame>
#include <QHBoxLayout>

LoginOrDivider::LoginOrDivider(QWidget* parent)
    : QWidget(parent)
    , _label(new ThemedLabel(QString(), TextStyle::labelMedium, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    _label->setColorRole(theme_color::muted);
    layout->addWidget(_rule(), 1);
    layout->addWidget(_label);
    layout->addWidget(_rule(), 1);
}

QWidget* LoginOrDivider::_rule() {
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::NoFrame);
    rule->setFixedHeight(1);
    // A frame without a shape draws nothing, so the line is the filled background itself, in the
    // palette's Mid colour.
    rule->setAutoFillBackground(true);
    rule->setBackgroundRole(QPalette::Mid);
    return rule;
}
