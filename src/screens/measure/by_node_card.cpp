/*
 * Shows which servers carried the most traffic. The constructor builds the parts that stay, and
 * setRows fills them: it discards the rows of the previous call, ranks the new ones and builds a
 * widget for each. The first ranked row is the largest, so its traffic becomes the reference that
 * scales every bar. Because setRows starts from an emptied layout, it can be called again with
 * each new report.
 */
#include "screens/measure/by_node_card.h"

#include "l10n/app_localizations.h"
#include "theme/layout.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/linear_progress.h"
#include "toolkit/themed_label.h"
#include "util/format_bytes.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

qint64 traffic(const UsageByNode& row) {
    return row.bytesUp + row.bytesDown;
}

} // namespace

ByNodeCard::ByNodeCard(QWidget* parent)
    : UsageCard(parent) {
    setObjectName(u"stats-by-node"_s);
    column()->addLayout(header(new IconView(Icon(u"dns"_s), 24, this)));
    column()->addSpacing(12);
    _noData = noDataLabel(u"stats-nodes-no-data"_s);
    column()->addWidget(_noData);
    _rows = new QVBoxLayout;
    _rows->setSpacing(0);
    column()->addLayout(_rows);
}

QList<UsageByNode> ByNodeCard::ranked(const QList<UsageByNode>& rows) {
    QList<UsageByNode> ranked = rows;
    // Sorts a copy, so the caller's list keeps its order. The comparison must stay strict: with >=
    // equal rows would break the ordering that the sort relies on.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return traffic(a) > traffic(b); });
    // Guarded because resize would pad a shorter list with empty rows.
    if (ranked.size() > kTopNodes) {
        ranked.resize(kTopNodes);
    }
    return ranked;
}

QString ByNodeCard::nodeName(const UsageByNode& row) {
    const QString name = row.hostname.isEmpty() ? row.nodeId : row.hostname;
    // Both values go into one arg call, so a "%1" inside a hostname is not taken for a
    // placeholder.
    return row.region.isEmpty() ? name : u"%1 · %2"_s.arg(name, row.region);
}

void ByNodeCard::setRows(const QList<UsageByNode>& rows, const AppLocalizations& t) {
    title()->setText(t.statsByNodeTitle());
    _noData->setText(t.statsNoData());
    _noData->setVisible(rows.isEmpty());
    // takeAt only detaches the item from the layout; the widget and the item must each be deleted
    // here.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<UsageByNode> shown = ranked(rows);
    const qint64 reference = shown.isEmpty() ? 0 : traffic(shown.first());
    for (int i = 0; i < shown.size(); ++i) {
        _rows->addWidget(_row(shown[i], reference, i));
    }
}

QWidget* ByNodeCard::_row(const UsageByNode& node, qint64 reference, int index) {
    auto* row = new QWidget(this);
    row->setObjectName(u"stats-node-%1"_s.arg(index));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    auto* name = new ElidedLabel(nodeName(node), TextStyle::bodyMedium, row);
    name->setTextStyle(TextStyle::bodyMedium, 600);
    name->setObjectName(u"stats-node-name"_s);
    name->setAlignment(startAlignment(this) | Qt::AlignVCenter);
    auto* bytes = new ThemedLabel(formatBytes(traffic(node)), TextStyle::bodySmall, row);
    bytes->setColorRole(theme_color::muted);
    bytes->setObjectName(u"stats-node-bytes"_s);
    line->addWidget(name, 1);
    line->addWidget(bytes, 0);
    column->addLayout(line);
    auto* bar = new LinearProgress(4, row);
    bar->setObjectName(u"stats-node-bar"_s);
    // With a reference of 300 bytes a row of 75 gets 0.25. A reference of 0, when no row has
    // traffic, would divide by zero and gives an empty bar instead.
    bar->setValue(reference > 0 ? std::clamp(double(traffic(node)) / double(reference), 0.0, 1.0)
                                : 0.0);
    column->addWidget(bar);
    return row;
}
