#pragma once

#include "theme/tavrik_theme.h"
#include "toolkit/card.h"
#include "toolkit/icon.h"
#include "toolkit/theme_color.h"

#include <optional>

class IconView;
class QVBoxLayout;
class ThemedLabel;

// A card of the subscription page: a heading row of an icon and a title over a column of
// content. Give the column what follows the heading.
class TitledCard : public Card {
    Q_OBJECT

public:
    TitledCard(const Icon& icon, const ThemeColor& iconColor, const QString& title,
               QWidget* parent = nullptr);

    QVBoxLayout* column() const { return _column; }
    IconView* icon() const { return _icon; }
    ThemedLabel* title() const { return _title; }

private:
    QVBoxLayout* _column;
    IconView* _icon;
    ThemedLabel* _title;
};

// A plain-text label of these cards: it wraps and starts at the start edge.
ThemedLabel* cardLabel(const QString& text, TextStyle style, QWidget* parent,
                       std::optional<int> weight = std::nullopt);
