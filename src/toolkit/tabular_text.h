#pragma once

#include "toolkit/icon.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;

// Text with tabular figures: every digit takes the width of the widest one, so figures that change
// every second do not shift the text around them. Other characters keep their own widths.
struct TabularText {
    explicit TabularText(const QFont& font);

    qreal width(const QString& text) const;
    // Left to right from `x`, on the baseline `baseline`; each digit centred in its cell.
    void draw(QPainter& painter, qreal x, qreal baseline, const QString& text) const;

    const QFontMetricsF metrics;
    qreal digitWidth = 0;
};

// One centred line of figures: an optional icon, then segments that follow the reading direction
// from the start edge (separated by `separator`), each drawn left to right with tabular figures.
// Its accessible name is the text; it takes no clicks.
//
//     auto* uptime = new TabularLine(u"session-uptime"_s, this);
//     uptime->setContent(Icon(u"schedule"_s), 14, {u"01:02:03"_s}, QString(), font, color);
class TabularLine : public QWidget {
public:
    explicit TabularLine(const QString& objectName, QWidget* parent = nullptr);

    // Set as often as the figures change: what did not change is not laid out or painted again.
    void setContent(std::optional<Icon> icon, int iconSize, QStringList segments,
                    const QString& separator, const QFont& font, const QColor& color);

    QString text() const { return _segments.join(_separator); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kIconGap = 6;

    std::optional<Icon> _icon;
    int _iconSize = 0;
    QStringList _segments;
    QString _separator;
    QFont _font;
    QColor _color;
};
