#pragma once

#include "screens/measure/usage_card.h"
#include "services/account/records/usage_records.h"

#include <QList>

class AppLocalizations;

// The statistics' card of the servers that carried the most traffic: one row per server with its
// name, its traffic and a bar against the largest, for the ten largest.
class ByNodeCard : public UsageCard {
    Q_OBJECT

public:
    static constexpr int kTopNodes = 10;

    explicit ByNodeCard(QWidget* parent = nullptr);

    // The rows by traffic, largest first (equal ones in the order given), at most ten.
    static QList<UsageByNode> ranked(const QList<UsageByNode>& rows);
    // The hostname (else the node id), then " · " and the region when there is one.
    static QString nodeName(const UsageByNode& row);

    void setRows(const QList<UsageByNode>& rows, const AppLocalizations& t);

private:
    QWidget* _row(const UsageByNode& node, qint64 reference, int index);

    ThemedLabel* _noData;
    QVBoxLayout* _rows;
};
