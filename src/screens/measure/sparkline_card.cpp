/*
 * Draws a series of byte counts as a small bar chart inside a card. SparklineCard::setReport takes
 * the counts out of the report, chooses between the note and the chart, and passes the values on
 * to SparklinePainter. The painter stores only the values and computes the bars anew in each
 * paint, so they follow the widget's size. The bars are laid out left to right and mirrored only
 * when painted.
 */
#include "screens/measure/sparkline_card.h"

#include "l10n/app_localizations.h"
#include "screens/measure/quota_card.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/themed_label.h"
#include "util/format_bytes.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

SparklinePainter::SparklinePainter(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::Chart);
}

QList<QRectF> SparklinePainter::bars(const QList<qint64>& values, QSizeF area) {
    QList<QRectF> bars;
    if (values.isEmpty()) {
        return bars;
    }
    const qint64 max = std::max<qint64>(0, *std::max_element(values.begin(), values.end()));
    // Covers a series of zeros, or of negative values, and keeps the division below from dividing
    // by zero.
    if (max <= 0) {
        return bars;
    }
    // Each value gets an equal slot, with a tenth of it left free on both sides. Five values in an
    // area 100 wide and 80 high have slots of 20, so the second bar starts at 22 and is 16 wide;
    // at half the maximum it is 40 high and its top is at 40.
    const qreal slot = area.width() / qreal(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const qreal h = std::max<qreal>(0, qreal(values[i]) / qreal(max) * area.height());
        // A zero still shows as a line one pixel high, inside the area's bottom edge.
        const qreal drawn = std::max<qreal>(h, 1);
        bars.append(QRectF(i * slot + 0.1 * slot, area.height() - drawn, 0.8 * slot, drawn));
    }
    return bars;
}

void SparklinePainter::setValues(const QList<qint64>& values) {
    if (values != _values) {
        _values = values;
        update();
    }
}

void SparklinePainter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrikTheme::of(this).colors.primary);
    // Time runs from the start edge: the oldest day is at the right in right to left.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    for (QRectF bar : bars(_values, size())) {
        if (mirrored) {
            // Reflects the bar about the middle: in a width of 100, a bar from 2 to 18 moves to 82
            // to 98. The bar is a copy, so moving it changes nothing else.
            bar.moveLeft(width() - bar.right());
        }
        painter.drawRoundedRect(bar, 2, 2);
    }
}

SparklineCard::SparklineCard(QWidget* parent)
    : UsageCard(parent) {
    setObjectName(u"stats-sparkline"_s);
    column()->addWidget(title());
    _noData = noDataLabel(u"stats-chart-no-data"_s);
    _chart = new SparklinePainter(this);
    _chart->setObjectName(u"stats-chart"_s);
    column()->addSpacing(12);
    // addSpacing returns nothing, so the spacer is fetched as the last item, before another is
    // added. The layout owns it; the pointer is kept only to change its height later.
    _gap = column()->itemAt(column()->count() - 1)->spacerItem();
    column()->addWidget(_noData);
    column()->addWidget(_chart);
}

void SparklineCard::setReport(const UsageReport& report, const AppLocalizations& t) {
    title()->setText(t.statsSparklineTitle());
    _noData->setText(t.statsNoData());
    QList<qint64> values;
    for (const UsagePoint& point : report.series) {
        values.append(point.bytes);
    }
    _noData->setVisible(values.isEmpty());
    _chart->setVisible(!values.isEmpty());
    // The chart stands a little further from the title than the note does.
    _gap->changeSize(0, values.isEmpty() ? 12 : 16);
    // A spacer's new size has no effect until the layout is invalidated.
    layout()->invalidate();
    _chart->setValues(values);
    // What a listener cannot see of the bars: the period, the largest day and the last one.
    _chart->setAccessibleName(t.statsSparklineTitle());
    // The empty case must be decided first, because max_element would return the end iterator and
    // last() needs an element.
    _chart->setAccessibleDescription(
        values.isEmpty()
            ? QString()
            : t.statsChartDescription(QuotaCard::periodLabel(report.period, t),
                                      formatBytes(*std::max_element(values.begin(), values.end())),
                                      formatBytes(values.last())));
}
