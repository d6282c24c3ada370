#pragma once

#include "screens/measure/usage_card.h"
#include "services/account/records/usage_records.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class AppLocalizations;
class QSpacerItem;

// The bars of the statistics' daily chart, painted in the primary colour; time runs from the
// start edge.
class SparklinePainter : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 80;

    explicit SparklinePainter(QWidget* parent = nullptr);

    // One bar per value in an area of `area`: the largest fills the height, a zero is a line of
    // one pixel along the bottom; nothing without a value above zero.
    static QList<QRectF> bars(const QList<qint64>& values, QSizeF area);

    void setValues(const QList<qint64>& values);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qint64> _values;
};

// The statistics' chart card: the report's series as bars, or a note when it has no points.
class SparklineCard : public UsageCard {
    Q_OBJECT

public:
    explicit SparklineCard(QWidget* parent = nullptr);

    void setReport(const UsageReport& report, const AppLocalizations& t);

private:
    ThemedLabel* _noData;
    QSpacerItem* _gap;
    SparklinePainter* _chart;
};
