#include "toolkit/themed_label.h"

#include <QEvent>

ThemedLabel::ThemedLabel(const QString& text, TextStyle style, QWidget* parent)
    : QLabel(text, parent)
    , _style(style) {
    _applyTheme();
}

void ThemedLabel::setTextStyle(TextStyle style, std::optional<int> weight) {
    _style = style;
    _weight = weight;
    _applyTheme();
}

void ThemedLabel::setColorRole(ThemeColor role) {
    _role = std::move(role);
    _applyTheme();
}

void ThemedLabel::changeEvent(QEvent* event) {
    // The window's scope sets its palette when the theme changes, and a label moved into another
    // window sees that window's theme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        _applyTheme();
    }
    QLabel::changeEvent(event);
}

void ThemedLabel::_applyTheme() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QFont wanted = _weight ? theme.font(_style, *_weight) : theme.font(_style);
    if (font() != wanted) {
        setFont(wanted);
    }
    const QColor colour = _role(theme);
    QPalette colours = palette();
    const QColor disabled = TavrikTheme::withOpacity(colour, colour.alphaF() * 0.38);
    if (colours.color(QPalette::Active, QPalette::WindowText) != colour ||
        colours.color(QPalette::Disabled, QPalette::WindowText) != disabled) {
        colours.setColor(QPalette::Active, QPalette::WindowText, colour);
        colours.setColor(QPalette::Inactive, QPalette::WindowText, colour);
        colours.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        setPalette(colours);
    }
}
