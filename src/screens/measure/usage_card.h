#pragma once

#include "toolkit/card.h"

class IconView;
class QHBoxLayout;
class QVBoxLayout;
class ThemedLabel;

// A card of the usage statistics: its content in one column with the cards' inner margins, a
// title in the medium title style, and the parts the cards share.
class UsageCard : public Card {
    Q_OBJECT

protected:
    explicit UsageCard(QWidget* parent);

    QVBoxLayout* column() const { return _column; }
    ThemedLabel* title() const { return _title; }
    // The title after `icon`, which takes the primary colour.
    QHBoxLayout* header(IconView* icon);
    // The small muted note of a card without figures.
    ThemedLabel* noDataLabel(const QString& objectName);

private:
    QVBoxLayout* _column;
    ThemedLabel* _title;
};
