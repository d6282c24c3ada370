#include "toolkit/themed_label.h"

#include <QEvent>

using namespace Qt::StringLiterals;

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
    // The window's scope sets its palette and style sheet when the theme changes, and a label
    // moved into another window sees that window's theme.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::StyleChange:
        _applyTheme();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void ThemedLabel::_applyTheme() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QFont wanted = _weight ? theme.font(_style, *_weight) : theme.font(_style);
    if (font() != wanted) {
        setFont(wanted);
    }
    // The colour goes into the label's own style sheet: a palette set on it would give way to
    // the window's style sheet whenever that is applied again.
    const QColor colour = _role(theme);
    const QString sheet = u"QLabel { color: %1; } QLabel:disabled { color: %2; }"_s.arg(
        colour.name(QColor::HexArgb),
        TavrikTheme::withOpacity(colour, colour.alphaF() * 0.38).name(QColor::HexArgb));
    if (styleSheet() != sheet) {
        setStyleSheet(sheet);
    }
}
