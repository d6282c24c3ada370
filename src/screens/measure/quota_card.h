#pragma once

#include "screens/measure/usage_card.h"
#include "services/account/records/usage_records.h"

class AppLocalizations;
class LinearProgress;
class QLabel;

// The statistics' quota card: the amount used in the period against the limit, with a bar and
// what remains (in the warning colour from nine tenths on), or the note that the plan is
// unlimited; and the plan's name when the report has one.
class QuotaCard : public UsageCard {
    Q_OBJECT

public:
    // The card's figures.
    struct Figures {
        bool unlimited = true;
        // Used plus remaining; not meaningful when unlimited.
        qint64 limit = 0;
        // The used share of the limit, 0..1 (0 without a limit of at least one byte).
        double fraction = 0;
        // Nine tenths or more of the limit used.
        bool warning = false;
    };

    explicit QuotaCard(QWidget* parent = nullptr);

    static Figures figures(const UsageReport& report);
    // A period key as its message; any key but "1d", "30d" and "90d" reads as "7d".
    static QString periodLabel(const QString& period, const AppLocalizations& t);

    void setReport(const UsageReport& report, const AppLocalizations& t);

private:
    QLabel* _pill;
    ThemedLabel* _used;
    ThemedLabel* _of;
    QWidget* _limitBox;
    LinearProgress* _bar;
    ThemedLabel* _remaining;
    QWidget* _planBox;
    ThemedLabel* _plan;
};
