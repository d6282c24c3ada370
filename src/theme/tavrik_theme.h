#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

class QWidget;

// Colours every screen shares whatever the theme: connected / good, connecting / fair, poor.
namespace status_colors {
inline const QColor green = QColor::fromRgba(0xFF00E676);
inline const QColor amber = QColor::fromRgba(0xFFFFC107);
inline const QColor red = QColor::fromRgba(0xFFFF5252);
// Drawn over an amber tint (the first place's badge, a blocked kill switch's shield).
inline const QColor darkAmber = QColor::fromRgba(0xFFFF8F00);
} // namespace status_colors

enum class Brightness { light, dark };

// The colour roles of one theme. Roles the screens ask for that a theme does not set fall back as
// noted (the error container is the error colour, the tertiary container the tertiary colour).
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    // Muted texts and icons.
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor surfaceTint;
    // A value running out (the quota nearly used), set apart from the amber of a connection on
    // its way and from errors.
    QColor warning;
    // The tint and its foreground of what is about to end (a trial, a subscription) or calls for
    // care (an announcement's warning); the same of good news.
    QColor warningContainer;
    QColor onWarningContainer;
    QColor successContainer;
    QColor onSuccessContainer;

    QColor errorContainer() const { return error; }
    QColor onErrorContainer() const { return onError; }
    QColor tertiaryContainer() const { return tertiary; }
    QColor onTertiaryContainer() const { return onTertiary; }
    // Tracks, idle chips and badges that sit on a card: the surface a tenth of the way to the
    // on-surface colour, so it reads on the card in both brightnesses.
    QColor surfaceContainerHighest() const;
};

// The type scale; sizes in logical pixels, all in the "Inter" face.
enum class TextStyle {
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

// One complete look: the colour scheme around the accent and the component styles that depend on
// the brightness. A value; the window's `ThemeScope` holds the one in force.
class TavrikTheme {
public:
    static inline const QString kFontFamily = QStringLiteral("Inter");
    static inline const QColor kDefaultAccent = QColor::fromRgba(0xFF00E676);

    Brightness brightness = Brightness::light;
    ColorScheme colors;
    QColor accent;
    // Behind every screen.
    QColor background;
    // Component colours that differ by brightness.
    QColor cardColor;
    QColor fieldFill;
    QColor messageBackground;
    QColor messageText;
    // The keyboard focus indicator: a blue of its own, whatever the accent, at least 3:1 against
    // the screen background, the cards and their borders, the fields and the bottom messages, and
    // never mistaken for the green of a selection.
    QColor focusRing;

    bool isDark() const { return brightness == Brightness::dark; }

    // `color` with its opacity set to `opacity` (0..1).
    static QColor withOpacity(const QColor& color, qreal opacity);
    // What a painted row or button lays over itself: `base` at 12 % while pressed, 8 % while the
    // pointer is over it, nothing otherwise.
    static QColor stateLayer(const QColor& base, bool hovered, bool pressed);
    // The colour `t` (0..1) of the way from `from` to `to`, opacity included (for animations).
    static QColor blend(const QColor& from, const QColor& to, qreal t);

    QFont font(TextStyle style) const;
    // `style` with another weight (100..900, as in CSS).
    QFont font(TextStyle style, int weight) const;

    // The palette that standard widgets read, and the style sheet for the ones a palette cannot
    // style (buttons by their "variant" property: "filled", "outlined", "text"; scroll bars;
    // tool tips; menus).
    QPalette palette() const;
    QString styleSheet() const;

    // The theme in force for `widget`: its window's scope, else the application's default.
    static const TavrikTheme& of(const QWidget* widget);

    bool operator==(const TavrikTheme& other) const;
};

TavrikTheme tavrikLightTheme(const QColor& accent = TavrikTheme::kDefaultAccent);
TavrikTheme tavrikDarkTheme(const QColor& accent = TavrikTheme::kDefaultAccent);

// Holds the theme of one top-level window (a child object of it). Setting a theme applies its
// palette and style sheet to the window, which tells every child through a palette change;
// painted controls repaint from `TavrikTheme::of(this)` in their paint events.
class ThemeScope : public QObject {
    Q_OBJECT

public:
    explicit ThemeScope(QWidget* window, TavrikTheme theme = tavrikLightTheme());

    const TavrikTheme& theme() const { return _theme; }
    void setTheme(const TavrikTheme& theme);

    // The scope of `widget`'s window, or none.
    static ThemeScope* of(const QWidget* widget);

signals:
    void changed();

private:
    void _apply();

    QWidget* _window;
    TavrikTheme _theme;
};
