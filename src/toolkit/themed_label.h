#pragma once

#include "theme/tavrik_theme.h"
#include "toolkit/theme_color.h"

#include <QLabel>

#include <optional>

// A label in a text style and a colour of the theme in force; both follow theme changes.
class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ThemedLabel(const QString& text = {}, TextStyle style = TextStyle::bodyMedium,
                         QWidget* parent = nullptr);

    void setTextStyle(TextStyle style, std::optional<int> weight = std::nullopt);
    void setColorRole(ThemeColor role);
    // The colour the text is drawn in, in the theme in force.
    QColor color() const { return _role(TavrikTheme::of(this)); }

private:
    void _applyTheme(const TavrikTheme& theme);

    TextStyle _style;
    std::optional<int> _weight;
    ThemeColor _role = theme_color::onSurface;
};
