/*
 * Shows how much of a traffic quota is used. The constructor builds every part once, including
 * those that a given report may not need, and setReport fills them and shows or hides them. The
 * numbers come from figures, which works on the report alone and touches no widget, so the
 * arithmetic can be checked without a card. Since the same card is filled repeatedly, setReport
 * has to set both sides of each choice, or the look of the previous report would remain.
 */
#include "screens/measure/quota_card.h"

#include "l10n/app_localizations.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/linear_progress.h"
#include "toolkit/themed_label.h"
#include "util/format_bytes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

QuotaCard::QuotaCard(QWidget* parent)
    : UsageCard(parent) {
    setObjectName(u"stats-quota"_s);
    // The local variable hides the method of the same name, hence the explicit this.
    auto* header = this->header(new IconView(Icon(u"data_saver_on"_s), 24, this));
    _pill = new QLabel(this);
    _pill->setObjectName(u"stats-unlimited"_s);
    header->addWidget(_pill, 0, Qt::AlignVCenter);
    column()->addLayout(header);

    column()->addSpacing(16);
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(8);
    _used = new ThemedLabel({}, TextStyle::headlineSmall, this);
    _used->setTextStyle(TextStyle::headlineSmall, 700);
    _used->setObjectName(u"stats-used"_s);
    _of = new ThemedLabel({}, TextStyle::bodySmall, this);
    _of->setColorRole(theme_color::muted);
    _of->setObjectName(u"stats-used-of"_s);
    amounts->addWidget(_used, 0, Qt::AlignBottom);
    amounts->addWidget(_of, 1, Qt::AlignBottom);
    column()->addLayout(amounts);

    // The bar and the remaining amount share a box, so hiding it for an unlimited plan also
    // removes the margin above them.
    _limitBox = new QWidget(this);
    auto* limit = new QVBoxLayout(_limitBox);
    limit->setContentsMargins(0, 12, 0, 0);
    limit->setSpacing(8);
    _bar = new LinearProgress(8, _limitBox);
    _bar->setObjectName(u"stats-quota-bar"_s);
    _remaining = new ThemedLabel({}, TextStyle::bodySmall, _limitBox);
    _remaining->setObjectName(u"stats-remaining"_s);
    limit->addWidget(_bar);
    limit->addWidget(_remaining);
    column()->addWidget(_limitBox);

    // Boxed for the same reason: without a plan name the icon, the text and their margin go
    // together.
    _planBox = new QWidget(this);
    auto* plan = new QHBoxLayout(_planBox);
    plan->setContentsMargins(0, 12, 0, 0);
    plan->setSpacing(6);
    plan->addWidget(new IconView(Icon(u"workspace_premium"_s), 16, _planBox));
    _plan = new ThemedLabel({}, TextStyle::labelSmall, _planBox);
    _plan->setTextStyle(TextStyle::labelSmall, 600);
    _plan->setColorRole(theme_color::muted);
    _plan->setObjectName(u"stats-plan"_s);
    plan->addWidget(_plan, 1);
    column()->addWidget(_planBox);
}

// A negative remainder stands for an unlimited plan, and the other figures then keep their
// defaults. Otherwise the limit is derived: 90 bytes used and 10 remaining make a limit of 100, a
// fraction of 0.9 and, as the boundary counts, a warning.
QuotaCard::Figures QuotaCard::figures(const UsageReport& report) {
    Figures figures;
    figures.unlimited = report.quotaRemaining < 0;
    if (figures.unlimited) {
        return figures;
    }
    figures.limit = report.totalBytes + report.quotaRemaining;
    // With nothing used and nothing remaining the limit is 0; skipping the division leaves the
    // fraction at 0 without a warning. With 50 used and 0 remaining the limit is 50 and the
    // fraction 1.
    if (figures.limit >= 1) {
        figures.fraction = std::clamp(double(report.totalBytes) / double(figures.limit), 0.0, 1.0);
        figures.warning = figures.fraction >= 0.9;
    }
    return figures;
}

QString QuotaCard::periodLabel(const QString& period, const AppLocalizations& t) {
    if (period == u"1d"_s) {
        return t.statsPeriod1d();
    }
    if (period == u"30d"_s) {
        return t.statsPeriod30d();
    }
    if (period == u"90d"_s) {
        return t.statsPeriod90d();
    }
    return t.statsPeriod7d();
}

void QuotaCard::setReport(const UsageReport& report, const AppLocalizations& t) {
    const Figures shown = figures(report);
    const TavrikTheme& theme = TavrikTheme::of(this);
    title()->setText(t.statsUsageTitle());
    _pill->setVisible(shown.unlimited);
    _pill->setText(t.statsUnlimited());
    _pill->setFont(theme.font(TextStyle::labelSmall, 600));
    // The colours are written into the style sheet as text, so they are those of the theme at the
    // time of this call. The HexArgb form is needed because the default form of name() drops the
    // alpha, which would make the 12 percent tint opaque.
    _pill->setStyleSheet(
        u"QLabel { background: %1; color: %2; border-radius: 12px; padding: 4px 10px; }"_s.arg(
            TavrikTheme::withOpacity(theme.colors.primary, 0.12).name(QColor::HexArgb),
            theme.colors.primary.name(QColor::HexArgb)));
    _used->setText(formatBytes(report.totalBytes));
    _of->setText(shown.unlimited ? t.statsUsedInPeriod(periodLabel(report.period, t))
                                 : t.statsUsedOf(formatBytes(shown.limit)));
    _limitBox->setVisible(!shown.unlimited);
    _bar->setValue(shown.fraction);
    // The wrapped colour gives both branches a common optional type; without a warning an empty
    // optional is passed.
    _bar->setColor(shown.warning ? std::optional(theme.colors.warning) : std::nullopt);
    // Set for an unlimited plan too, where the number is negative, but the box around it is hidden
    // then.
    _remaining->setText(t.statsRemaining(formatBytes(report.quotaRemaining)));
    // Weight and colour are set in both branches, so a card that showed a warning returns to
    // normal with the next report.
    if (shown.warning) {
        _remaining->setTextStyle(TextStyle::bodySmall, 600);
        _remaining->setColorRole(theme_color::warning);
    } else {
        _remaining->setTextStyle(TextStyle::bodySmall);
        _remaining->setColorRole(theme_color::muted);
    }
    _planBox->setVisible(!report.plan.isEmpty());
    _plan->setText(report.plan.toUpper());
    // Figures and plan names are written left to right; they still start at the start edge.
    for (QLabel* label : {static_cast<QLabel*>(_plan), static_cast<QLabel*>(_of),
                          static_cast<QLabel*>(_remaining)}) {
        label->setAlignment(startAlignment(this) | Qt::AlignVCenter);
    }
}
