/*
 * Builds the light and dark looks and puts one in force on a window. The two factory functions
 * fill a colour scheme around an accent, and `buildTheme` adds the component colours that depend
 * on the brightness; palette, style sheet and fonts are derived from that value on request. A
 * ThemeScope, a child of its window, holds the current theme. Its `_apply` clears the sheet, sets
 * the palettes and installs the new sheet, while an event filter holds the scroll areas back until
 * the end. Widgets reach their theme through `TavrikTheme::of`, which looks for the scope of their
 * window.
 */
#include "theme/tavrik_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Takes the top byte as opacity, which QColor's own QRgb constructor ignores.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

// The opacity is written as a fraction, 0.08 as "0.080". `QString::number` uses a decimal point in
// every locale; a decimal comma would break the argument list.
QString css(const QColor& color) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

struct Type {
    int pixels;
    int weight;
};

Type typeOf(TextStyle style) {
    switch (style) {
    case TextStyle::displaySmall:
        return {36, 400};
    case TextStyle::headlineLarge:
        return {32, 400};
    case TextStyle::headlineMedium:
        return {28, 400};
    case TextStyle::headlineSmall:
        return {24, 400};
    case TextStyle::titleLarge:
        return {22, 400};
    case TextStyle::titleMedium:
        return {16, 500};
    case TextStyle::titleSmall:
        return {14, 500};
    case TextStyle::bodyLarge:
        return {16, 400};
    case TextStyle::bodyMedium:
        return {14, 400};
    case TextStyle::bodySmall:
        return {12, 400};
    case TextStyle::labelLarge:
        return {14, 500};
    case TextStyle::labelMedium:
        return {12, 500};
    case TextStyle::labelSmall:
        return {11, 500};
    }
    // Reached only by a value outside the enumeration, which gets the bodyMedium look. Without a
    // default label the compiler can warn when a new style has no case.
    return {14, 400};
}

// The warning and success roles: the same in both themes.
void setStateRoles(ColorScheme& c) {
    c.warning = argb(0xFFFF9800);
    // The containers are 14 % tints and take on some of what lies beneath them; their foregrounds
    // are opaque.
    c.warningContainer = TavrikTheme::withOpacity(argb(0xFFB8860B), 0.14);
    c.onWarningContainer = argb(0xFF8A6D00);
    c.successContainer = TavrikTheme::withOpacity(argb(0xFF2E7D32), 0.14);
    c.onSuccessContainer = argb(0xFF1B5E20);
}

// Copies the scheme as it stands, so the caller sets its roles first, the state roles included.
// Only the five component colours at the end are chosen here by brightness.
TavrikTheme buildTheme(ColorScheme colors, Brightness brightness, const QColor& background,
                       const QColor& accent) {
    const bool dark = brightness == Brightness::dark;
    TavrikTheme theme;
    theme.brightness = brightness;
    theme.colors = colors;
    theme.accent = accent;
    theme.background = background;
    theme.cardColor = dark ? argb(0xFF222236) : argb(0xFFFFFFFF);
    theme.fieldFill = dark ? argb(0xFF222236) : argb(0xFFF5F5F7);
    theme.messageBackground = dark ? argb(0xFF2A2A3E) : argb(0xFF1A1A2E);
    theme.messageText = dark ? argb(0xFFE8E8EB) : argb(0xFFFFFFFF);
    theme.focusRing = dark ? argb(0xFF8AB4F8) : argb(0xFF1967D2);
    return theme;
}

// While the window is restyled, holds back what the scroll areas hear of it: each lays its
// content out again at once on a style change, and the window's style sheet reaches them twice
// (cleared, then the new one), the first time with other scroll bars and frames. Each hears of
// it once, in the order they were last told, when the new sheet is in place.
class HeldScrollAreaRestyles : public QObject {
public:
    // A filter on the application sees an event before its receiver does, so this one covers
    // scroll areas at any depth, and those of other windows too.
    HeldScrollAreaRestyles() { qApp->installEventFilter(this); }
    ~HeldScrollAreaRestyles() override { qApp->removeEventFilter(this); }

    void release() {
        // The filter goes first, or the events sent below would be caught and held again.
        qApp->removeEventFilter(this);
        // Moving the list out leaves `_held` empty, so a second call sends nothing.
        const auto held = std::exchange(_held, {});
        for (const QPointer<QAbstractScrollArea>& area : held) {
            // The pointer turns null when its area is destroyed, which may happen while an earlier
            // area handles its event.
            if (area) {
                QEvent change(QEvent::StyleChange);
                QCoreApplication::sendEvent(area, &change);
            }
        }
    }

protected:
    // Returning true stops the event before the widget gets it; everything but a scroll area's
    // style change passes through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::StyleChange || !watched->isWidgetType()) {
            return false;
        }
        auto* area = qobject_cast<QAbstractScrollArea*>(watched);
        if (!area) {
            return false;
        }
        // Style changes for A, B and then A again leave B, A: each area once, placed by its latest
        // event.
        _held.removeAll(area);
        _held.append(area);
        return true;
    }

private:
    QList<QPointer<QAbstractScrollArea>> _held;
};

} // namespace

// Replaces the opacity instead of multiplying it: a colour at 0.5 asked for 0.12 comes back at
// 0.12.
QColor TavrikTheme::withOpacity(const QColor& color, qreal opacity) {
    QColor result = color;
    result.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return result;
}

QColor TavrikTheme::stateLayer(const QColor& base, bool hovered, bool pressed) {
    // Pressed is tested first because a pressed control is usually hovered as well.
    if (pressed) {
        return withOpacity(base, 0.12);
    }
    if (hovered) {
        return withOpacity(base, 0.08);
    }
    return Qt::transparent;
}

// Moves each channel in a straight line and does not weight the colours by their opacity. `t` is
// clamped, so an animation that overshoots to 1.2 stays at `to`.
QColor TavrikTheme::blend(const QColor& from, const QColor& to, qreal t) {
    const auto along = [t](qreal a, qreal b) { return a + (b - a) * std::clamp(t, 0.0, 1.0); };
    return QColor::fromRgbF(along(from.redF(), to.redF()), along(from.greenF(), to.greenF()),
                            along(from.blueF(), to.blueF()), along(from.alphaF(), to.alphaF()));
}

QFont TavrikTheme::font(TextStyle style) const {
    return font(style, typeOf(style).weight);
}

QFont TavrikTheme::font(TextStyle style, int weight) const {
    QFont result(kFontFamily);
    // A size in pixels does not follow the platform's font DPI, as one in points would.
    result.setPixelSize(typeOf(style).pixels);
    // Qt 6 weights use the CSS scale, so the number is cast unchanged: 500 is Medium.
    result.setWeight(QFont::Weight(weight));
    return result;
}

QPalette TavrikTheme::palette() const {
    QPalette p;
    const QColor muted = colors.onSurfaceVariant;
    const QColor disabledText = withOpacity(colors.onSurface, 0.38);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, colors.onSurface);
    p.setColor(QPalette::Base, fieldFill);
    p.setColor(QPalette::AlternateBase, cardColor);
    p.setColor(QPalette::Text, colors.onSurface);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Button, cardColor);
    p.setColor(QPalette::ButtonText, colors.onSurface);
    p.setColor(QPalette::BrightText, colors.onPrimary);
    p.setColor(QPalette::Highlight, colors.primary);
    p.setColor(QPalette::HighlightedText, colors.onPrimary);
    p.setColor(QPalette::Link, colors.primary);
    p.setColor(QPalette::LinkVisited, colors.primary);
    p.setColor(QPalette::ToolTipBase, colors.inverseSurface);
    p.setColor(QPalette::ToolTipText, colors.onInverseSurface);
    p.setColor(QPalette::Light, cardColor);
    p.setColor(QPalette::Midlight, colors.outlineVariant);
    p.setColor(QPalette::Mid, colors.outlineVariant);
    p.setColor(QPalette::Dark, colors.outline);
    p.setColor(QPalette::Shadow, colors.shadow);
    // `setColor` without a group writes all the groups at once, so the disabled colours must come
    // after the plain ones or they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

// Where two matching rules are equally specific, the later one wins, and an attribute such as
// [variant] weighs as much as a state such as :hover. The order of the lines below is therefore
// part of the result: moving a general rule behind a variant's rule changes which one shows.
QString TavrikTheme::styleSheet() const {
    const ColorScheme& c = colors;
    const QColor hoverOverlay = withOpacity(c.onSurface, 0.08);
    const QColor pressedOverlay = withOpacity(c.onSurface, 0.12);
    const QColor disabledFill = withOpacity(c.onSurface, 0.12);
    const QColor disabledText = withOpacity(c.onSurface, 0.38);
    QString sheet;
    sheet += u"QWidget { font-family: \"%1\"; }\n"_s.arg(kFontFamily);
    // Buttons by variant; the border is always there (transparent until focused), so a focus ring
    // never moves the label.
    // An explicit text-align keeps a button's icon beside its label in right-to-left languages
    // (Qt's default placement flips the label's alignment away from the icon there).
    // The ring is a button's whole focus indicator: "outline: none" keeps the base style from
    // adding its own tinted focus rectangle across the fill or the label after a Tab.
    sheet +=
        u"QPushButton { border-radius: 12px; font-size: 14px; font-weight: 600;"
        " padding: 12px 20px; border: 2px solid transparent; color: %1;"
        " background: transparent; text-align: center; outline: none; }\n"_s.arg(css(c.primary));
    sheet += u"QPushButton:focus { border-color: %1; }\n"_s.arg(css(focusRing));
    sheet += u"QPushButton:hover { background: %1; }\n"_s.arg(css(withOpacity(c.primary, 0.08)));
    // Stands after the hover rule because both match while the mouse button is held over the
    // button.
    sheet += u"QPushButton:pressed { background: %1; }\n"_s.arg(css(withOpacity(c.primary, 0.14)));
    sheet += u"QPushButton:disabled { color: %1; }\n"_s.arg(css(disabledText));
    sheet +=
        u"QPushButton[variant=\"filled\"] { background: %1; color: %2; padding: 12px 22px; }\n"_s
            .arg(css(c.primary), css(c.onPrimary));
    // A variant with a background of its own covers the general hover and pressed tints, so it
    // brings its own. `lighter(108)` multiplies the HSV value by 1.08 and `darker(112)` divides it
    // by 1.12: the default accent's strongest channel, 230, becomes about 248 on hover and 205
    // when pressed.
    sheet += u"QPushButton[variant=\"filled\"]:hover { background: %1; }\n"_s.arg(
        css(c.primary.lighter(108)));
    sheet += u"QPushButton[variant=\"filled\"]:pressed { background: %1; }\n"_s.arg(
        css(c.primary.darker(112)));
    // A focused filled button: the ring round a fill that stops inside it, so the ring stands
    // against the screen around the button rather than blending into the fill.
    const QString filledFocus =
        u"border-color: %1; background-clip: padding;"_s.arg(css(focusRing));
    sheet += u"QPushButton[variant=\"filled\"]:focus { %1 }\n"_s.arg(filledFocus);
    sheet += u"QPushButton[variant=\"filled\"]:disabled { background: %1; color: %2; }\n"_s.arg(
        css(disabledFill), css(disabledText));
    sheet +=
        u"QPushButton[variant=\"danger\"] { background: %1; color: %2; padding: 12px 22px; }\n"_s
            .arg(css(c.error), css(c.onError));
    sheet += u"QPushButton[variant=\"danger\"]:hover { background: %1; }\n"_s.arg(
        css(c.error.lighter(110)));
    sheet += u"QPushButton[variant=\"danger\"]:focus { %1 }\n"_s.arg(filledFocus);
    sheet += u"QPushButton[variant=\"danger\"]:disabled { background: %1; color: %2; }\n"_s.arg(
        css(disabledFill), css(disabledText));
    sheet +=
        u"QPushButton[variant=\"outlined\"] { border: 1px solid %1; padding: 13px 19px; }\n"_s.arg(
            css(c.outline));
    // The ring is one pixel thicker than the outline and the padding one pixel smaller, so the
    // size holds: 1 + 13 = 2 + 12 vertically, 1 + 19 = 2 + 18 horizontally. Change these numbers
    // together. The rule is needed because the variant's own border covers the general focus
    // colour.
    sheet +=
        u"QPushButton[variant=\"outlined\"]:focus { border: 2px solid %1; padding: 12px 18px; }\n"_s
            .arg(css(focusRing));
    sheet += u"QPushButton[variant=\"outlined\"]:disabled { border-color: %1; }\n"_s.arg(
        css(disabledFill));
    // Sets no background, so the general hover and pressed tints show through.
    sheet += u"QPushButton[variant=\"text\"] { padding: 8px 12px; }\n"_s;
    // Tonal: a quieter filled button on the primary container (linking a sign-in method).
    sheet +=
        u"QPushButton[variant=\"tonal\"] { background: %1; color: %2; padding: 8px 18px; }\n"_s.arg(
            css(c.primaryContainer), css(c.onPrimaryContainer));
    // The blend covers opacity too. In the light theme the container is the accent at 0.1, so with
    // an opaque accent hovering gives 0.1 + 0.9 × 0.12 = 0.208 and pressing about 0.3.
    sheet += u"QPushButton[variant=\"tonal\"]:hover { background: %1; }\n"_s.arg(
        css(blend(c.primaryContainer, c.primary, 0.12)));
    sheet += u"QPushButton[variant=\"tonal\"]:pressed { background: %1; }\n"_s.arg(
        css(blend(c.primaryContainer, c.primary, 0.22)));
    sheet += u"QPushButton[variant=\"tonal\"]:focus { %1 }\n"_s.arg(filledFocus);
    sheet += u"QPushButton[variant=\"tonal\"]:disabled { background: %1; color: %2; }\n"_s.arg(
        css(disabledFill), css(disabledText));
    // Tool buttons (a field's eye, a copy button) are ringed like the other controls; the
    // transparent border keeps their size when the ring comes.
    sheet += u"QToolButton { border: 2px solid transparent; border-radius: 20px; padding: 6px;"
             " background: transparent; outline: none; }\n"_s;
    sheet += u"QToolButton:hover { background: %1; }\n"_s.arg(css(hoverOverlay));
    sheet += u"QToolButton:pressed { background: %1; }\n"_s.arg(css(pressedOverlay));
    sheet += u"QToolButton:focus { border-color: %1; }\n"_s.arg(css(focusRing));
    // Scroll areas take the screen's colour; thin scroll bars that do not claim a gutter's worth
    // of colour.
    sheet +=
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n"_s;
    sheet += u"QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"_s;
    sheet += u"QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"_s;
    // One rule serves both orientations, hence a least height and a least width: the handle of a
    // very long page stops shrinking at 32 pixels and can still be grabbed.
    sheet +=
        u"QScrollBar::handle { background: %1; border-radius: 3px; min-height: 32px; min-width: 32px; }\n"_s
            .arg(css(withOpacity(c.onSurfaceVariant, 0.45)));
    sheet += u"QScrollBar::handle:hover { background: %1; }\n"_s.arg(
        css(withOpacity(c.onSurfaceVariant, 0.7)));
    // Zero-sized line controls remove the arrow buttons; the page parts are the track on either
    // side of the handle.
    sheet += u"QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"_s;
    sheet += u"QToolTip { background: %1; color: %2; border: none; border-radius: 6px;"
             " padding: 6px 8px; font-size: 12px; }\n"_s.arg(css(c.inverseSurface),
                                                             css(c.onInverseSurface));
    sheet += u"QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
             " padding: 6px; }\n"_s.arg(css(cardColor), css(c.onSurface), css(c.outlineVariant));
    sheet += u"QMenu::item { padding: 8px 16px; border-radius: 6px; }\n"
             "QMenu::item:selected { background: %1; }\n"_s.arg(css(hoverOverlay));
    sheet += u"QCheckBox { spacing: 10px; color: %1; }\n"_s.arg(css(c.onSurface));
    sheet += u"QPlainTextEdit, QTextEdit { background: %1; color: %2; border: 1px solid %3;"
             " border-radius: 12px; padding: 8px; selection-background-color: %4; }\n"_s.arg(
                 css(fieldFill), css(c.onSurface), css(c.outlineVariant),
                 css(withOpacity(c.primary, 0.35)));
    sheet += u"QPlainTextEdit:focus, QTextEdit:focus { border: 1.5px solid %1; }\n"_s.arg(
        css(c.primary));
    return sheet;
}

// Compares five values only. Brightness and accent settle all the rest for themes made by the two
// factories, but a theme altered in another field, such as `cardColor`, still counts as equal, and
// `setTheme` then ignores it. A new colour that varies on its own has to be added here.
bool TavrikTheme::operator==(const TavrikTheme& other) const {
    return brightness == other.brightness && accent == other.accent &&
           background == other.background && colors.primary == other.colors.primary &&
           colors.onSurface == other.colors.onSurface;
}

// In the light theme white moves a tenth of the way to (26, 26, 46), which gives about (232, 232,
// 234).
QColor ColorScheme::surfaceContainerHighest() const {
    return TavrikTheme::blend(surface, onSurface, 0.1);
}

// The accent reaches `primary`, its 10 % tint in `primaryContainer` and the theme's `accent`; the
// other roles stay the same for every accent.
TavrikTheme tavrikLightTheme(const QColor& accent) {
    ColorScheme c;
    c.primary = accent;
    c.onPrimary = argb(0xFFFFFFFF);
    c.secondary = argb(0xFFFF8F00);
    c.onSecondary = argb(0xFFFFFFFF);
    c.error = argb(0xFFD32F2F);
    c.onError = argb(0xFFFFFFFF);
    c.surface = argb(0xFFFFFFFF);
    c.onSurface = argb(0xFF1A1A2E);
    c.primaryContainer = TavrikTheme::withOpacity(accent, 0.1);
    c.onPrimaryContainer = argb(0xFF00C853);
    c.secondaryContainer = TavrikTheme::withOpacity(argb(0xFFFFC107), 0.12);
    c.onSecondaryContainer = argb(0xFFFF8F00);
    c.tertiary = argb(0xFF448AFF);
    c.onTertiary = argb(0xFFFFFFFF);
    c.onSurfaceVariant = argb(0xFF555568);
    c.outline = argb(0xFF8E8E9E);
    c.outlineVariant = argb(0xFFCCCCD0);
    c.shadow = TavrikTheme::withOpacity(Qt::black, 0.12);
    c.inverseSurface = argb(0xFF1A1A2E);
    c.onInverseSurface = argb(0xFFE8E8EB);
    c.surfaceTint = argb(0xFF00C853);
    setStateRoles(c);
    return buildTheme(c, Brightness::light, argb(0xFFF5F5F7), accent);
}

// Here the accent reaches `primary`, `surfaceTint` and the theme's `accent`. The primary container
// is a fixed opaque colour, so it does not follow the accent.
TavrikTheme tavrikDarkTheme(const QColor& accent) {
    ColorScheme c;
    c.primary = accent;
    c.onPrimary = argb(0xFF12121F);
    c.secondary = argb(0xFFFFC107);
    c.onSecondary = argb(0xFF12121F);
    c.error = argb(0xFFFF5252);
    c.onError = argb(0xFFFFFFFF);
    c.surface = argb(0xFF1A1A2E);
    c.onSurface = argb(0xFFE8E8EB);
    c.primaryContainer = argb(0xFF0D2818);
    c.onPrimaryContainer = argb(0xFF69F0AE);
    c.secondaryContainer = TavrikTheme::withOpacity(argb(0xFFFF8F00), 0.15);
    c.onSecondaryContainer = argb(0xFFFFE082);
    c.tertiary = argb(0xFF448AFF);
    c.onTertiary = argb(0xFFFFFFFF);
    c.onSurfaceVariant = argb(0xFF8E8E9E);
    c.outline = argb(0xFF3A3A50);
    c.outlineVariant = argb(0xFF2A2A3E);
    c.shadow = argb(0xFF000000);
    c.inverseSurface = argb(0xFFF5F5F7);
    c.onInverseSurface = argb(0xFF1A1A2E);
    c.surfaceTint = accent;
    setStateRoles(c);
    return buildTheme(c, Brightness::dark, argb(0xFF12121F), accent);
}

// The reference points at the scope's own member, so its contents change with the next `setTheme`;
// copy the theme to keep an old look. A null widget, or one whose window has no scope, gets the
// light default, built once on first use.
const TavrikTheme& TavrikTheme::of(const QWidget* widget) {
    static const TavrikTheme fallback = tavrikLightTheme();
    if (ThemeScope* scope = ThemeScope::of(widget)) {
        return scope->theme();
    }
    return fallback;
}

// The window becomes the QObject parent and deletes the scope with itself. It must not be null,
// since the theme is applied to it at once.
ThemeScope::ThemeScope(QWidget* window, TavrikTheme theme)
    : QObject(window)
    , _window(window)
    , _theme(std::move(theme)) {
    setObjectName(u"theme-scope"_s);
    _apply();
}

void ThemeScope::setTheme(const TavrikTheme& theme) {
    // An equal theme costs no restyling and emits no signal.
    if (theme == _theme) {
        return;
    }
    _theme = theme;
    _apply();
    // Emitted last, so that listeners find the new theme, palette and sheet in place.
    emit changed();
}

ThemeScope* ThemeScope::of(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    const QWidget* window = widget->window();
    // Looking only at direct children keeps the search off the whole widget tree, which matters
    // because paint events come through here. A dialog is a window of its own even when it has a
    // parent, so it finds only a scope attached to itself.
    return window ? window->findChild<ThemeScope*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ThemeScope::_apply() {
    // Under a style sheet, widgets take their base palette from the application rather than from
    // their parents, so the theme's palette is the application's too (the client has one window;
    // the gallery draws one at a time).
    // The style sheet keeps the palette it was polished with: it goes first and comes back last.
    const QPalette palette = _theme.palette();
    // Must exist before the sheet is cleared, or the scroll areas would already lay themselves out
    // for that step.
    HeldScrollAreaRestyles held;
    _window->setStyleSheet(QString());
    QApplication::setPalette(palette);
    _window->setPalette(palette);
    _window->setStyleSheet(_theme.styleSheet());
    // Has to be called explicitly: the destructor only takes the filter away, and the held areas
    // would never hear of the new style.
    held.release();
    _window->update();
}
