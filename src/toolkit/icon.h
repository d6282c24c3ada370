#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

enum class IconStyle { filled, outlined };

// Whether a tint is kept in the pixmap cache: a colour an animation passes through (a selection
// easing in) is drawn once and never again, and kept it would fill the cache with dead tints.
enum class IconTint { kept, passing };

// A Material icon by name (as src/toolkit/icons.txt lists it), drawn in one colour. Only listed
// icons are compiled in: constructing an Icon of any other name or style throws
// std::invalid_argument, so a typo fails the first test or gallery run that builds the screen
// instead of drawing nothing.
class Icon {
public:
    Icon(const QString& name, IconStyle style = IconStyle::outlined);

    // Whether the icon list holds `name` in `style`.
    static bool exists(const QString& name, IconStyle style);

    const QString& name() const { return _name; }
    IconStyle style() const { return _style; }

    // `size` × `size` logical pixels at `devicePixelRatio`, tinted with `color`; made once per
    // key and then served from the cache.
    QPixmap pixmap(int size, const QColor& color, qreal devicePixelRatio = 1.0) const;

    // Whether the icon points along the reading direction (an arrow, a paper plane, a door to go
    // out of, a question mark), so a right-to-left layout shows it mirrored.
    bool followsReadingDirection() const;

    // Draws the icon into `target` (logical coordinates) at the painter's device pixel ratio,
    // mirrored for a right-to-left `direction` when it follows the reading direction. A passing
    // tint is drawn from the cached shape without leaving a pixmap of its own behind.
    void paint(QPainter& painter, const QRectF& target, const QColor& color,
               Qt::LayoutDirection direction = Qt::LeftToRight,
               IconTint tint = IconTint::kept) const;

    // For standard widgets (tool buttons, menus): renders at whatever size and ratio the widget
    // asks for, in `color`, and in `color` at 38 % opacity when disabled; mirrored as `paint` is
    // in the application's layout direction.
    QIcon icon(const QColor& color) const;

private:
    QPixmap tinted(int size, const QColor& color, qreal devicePixelRatio, IconTint tint) const;

    QString _name;
    IconStyle _style;
    QString _path;
};
