/*
 * Gives usage cards a common frame: margins, a title row with an icon, and a muted notice.
 */
#include "screens/measure/usage_card.h"

#include "toolkit/icon_view.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

UsageCard::UsageCard(QWidget* parent)
    : Card(parent)
    , _column(new QVBoxLayout(this))
    , _title(new ThemedLabel({}, TextStyle::titleMedium, this)) {
    _column->setContentsMargins(20, 18, 20, 18);
    _column->setSpacing(0);
}

// The row has no parent yet; the caller has to add it to a layout.
QHBoxLayout* UsageCard::header(IconView* icon) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    icon->setColorRole(theme_color::primary);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(_title, 1, Qt::AlignVCenter);
    return row;
}

// Creates the label as a child of the card but leaves placing it to the caller.
ThemedLabel* UsageCard::noDataLabel(const QString& objectName) {
    auto* label = new ThemedLabel({}, TextStyle::bodySmall, this);
    label->setColorRole(theme_color::muted);
    label->setWordWrap(true);
    label->setObjectName(objectName);
    return label;
}
