#include "toolkit/themed_label.h"

#include "toolkit/bindings.h"

using namespace Qt::StringLiterals;

ThemedLabel::ThemedLabel(const QString& text, TextStyle style, QWidget* parent)
    : QLabel(text, parent)
    , _style(style) {
    bindTheme(this, [this](const TavrikTheme& theme) { _applyTheme(theme); });
}

void ThemedLabel::setTextStyle(TextStyle style, std::optional<int> weight) {
    _style = style;
    _weight = weight;
    _applyTheme(TavrikTheme::of(this));
}

void ThemedLabel::setColorRole(ThemeColor role) {
    _role = std::move(role);
    _applyTheme(TavrikTheme::of(this));
}

void ThemedLabel::_applyTheme(const TavrikTheme& theme) {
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
