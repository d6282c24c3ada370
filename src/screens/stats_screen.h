#pragma once

#include "services/account/records/usage_records.h"
#include "toolkit/page.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <optional>

class AccountProvider;
class AppLocalizations;
class ByNodeCard;
class PendingLoadView;
class QuotaCard;
class SegmentedButton;
class SparklineCard;

// The account's traffic over a chosen period (one day, a week, 30 or 90 days): the amount used
// against the quota, a bar per day of the period, and the servers that carried the most. Every
// figure comes from the control plane; a failed request reads as an account without traffic, and
// pulling the list down tries again. Only the fetch started last is shown.
class StatsScreen : public Page {
    Q_OBJECT

public:
    // What one fetch gives.
    struct Bundle {
        UsageReport report;
        QList<UsageByNode> rows;
    };

    // The quota card's figures.
    struct QuotaFigures {
        bool unlimited = true;
        // Used plus remaining; not meaningful when unlimited.
        qint64 limit = 0;
        // The used share of the limit, 0..1 (0 without a limit of at least one byte).
        double fraction = 0;
        // Nine tenths or more of the limit used.
        bool warning = false;
    };

    static inline const QStringList kPeriods{QStringLiteral("1d"), QStringLiteral("7d"),
                                             QStringLiteral("30d"), QStringLiteral("90d")};
    static constexpr int kTopNodes = 10;

    explicit StatsScreen(QWidget* parent = nullptr);
    ~StatsScreen() override;

    const QString& period() const { return _period; }
    // Another period fetches anew; the period already chosen fetches nothing.
    void _setPeriod(const QString& period);
    PendingLoadView* loadView() const { return _load; }

    static QuotaFigures _quotaFigures(const UsageReport& report);
    // "0 B", "5.00 B", "1.50 KB", "10.0 MB", "150 GB": two decimals below 10, one below 100.
    static QString _formatBytes(qint64 bytes);
    static QString _periodLabel(const QString& period, const AppLocalizations& t);
    // One bar per value in an area of `area`: the largest fills the height, a zero is a line of
    // one pixel along the bottom; nothing without a value above zero.
    static QList<QRectF> _sparklineBars(const QList<qint64>& values, QSizeF area);
    // The rows by traffic, largest first (equal ones in the order given), at most ten.
    static QList<UsageByNode> _rankNodes(const QList<UsageByNode>& rows);
    // The hostname (else the node id), then " · " and the region when there is one.
    static QString _nodeName(const UsageByNode& row);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<Bundle> _fetch(QPointer<AccountProvider> account, QString period);
    void _applyTexts();
    void _show(const Bundle& bundle);

    QString _period = QStringLiteral("7d");
    AccountProvider* _account = nullptr;
    bool _attached = false;
    std::optional<Bundle> _shown;

    SegmentedButton* _periods;
    PendingLoadView* _load;
    QuotaCard* _quota;
    SparklineCard* _sparkline;
    ByNodeCard* _byNode;
};
