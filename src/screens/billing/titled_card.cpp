/*
 * Builds the common frame of the billing cards, with the heading already in the column so that
 * whatever a caller adds lands below it, and makes the labels those cards use.
 */
#include "screens/billing/titled_card.h"

#include "toolkit/icon_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TitledCard::TitledCard(const Icon& icon, const ThemeColor& iconColor, const QString& title,
                       QWidget* parent)
    : Card(parent)
    , _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(16, 16, 16, 16);
    _column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    _icon = new IconView(icon, 22, this);
    _icon->setColorRole(iconColor);
    head->addWidget(_icon, 0, Qt::AlignVCenter);
    _title = cardLabel(title, TextStyle::titleMedium, this, 600);
    head->addWidget(_title, 1);
    _column->addLayout(head);
}

ThemedLabel* cardLabel(const QString& text, TextStyle style, QWidget* parent,
                       std::optional<int> weight) {
    auto* label = new ThemedLabel(text, style, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The constructor has already applied the style; without a weight the label keeps the style's
    // own.
    if (weight) {
        label->setTextStyle(style, weight);
    }
    alignToStartEdge(label);
    return label;
}
