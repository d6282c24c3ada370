#pragma once

#include "services/account/records/usage_records.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QList>
#include <QPointer>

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
class StatsScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    // What one fetch gives.
    struct Bundle {
        UsageReport report;
        QList<UsageByNode> rows;
    };

    static inline const QStringList kPeriods{QStringLiteral("1d"), QStringLiteral("7d"),
                                             QStringLiteral("30d"), QStringLiteral("90d")};

    explicit StatsScreen(QWidget* parent = nullptr);
    ~StatsScreen() override;

    const QString& period() const { return _period; }
    // Another period fetches anew; the period already chosen fetches nothing.
    void _setPeriod(const QString& period);
    PendingLoadView* loadView() const { return _load; }

protected:
    void attach(Providers& providers) override;

private:
    static QCoro::Task<Bundle> _fetch(QPointer<AccountProvider> account, QString period);
    void _applyTexts(const AppLocalizations& t);
    void _show(const Bundle& bundle);

    QString _period = QStringLiteral("7d");
    AccountProvider* _account = nullptr;
    std::optional<Bundle> _shown;

    SegmentedButton* _periods;
    PendingLoadView* _load;
    QuotaCard* _quota;
    SparklineCard* _sparkline;
    ByNodeCard* _byNode;
};
