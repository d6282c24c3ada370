/*
 * Fetches the usage for one period and spreads it over three cards. Choosing a segment sets
 * `_period` and refreshes the load view, whose loader runs `_fetch` and passes the bundle to
 * `_show`. `_show` keeps it in `_shown`, so a new language or theme redraws the cards without
 * another request. The loader is set in `attach`, once the account is known.
 */
#include "screens/measure/stats_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/measure/by_node_card.h"
#include "screens/measure/quota_card.h"
#include "screens/measure/sparkline_card.h"
#include "services/account/account_provider.h"
#include "toolkit/bindings.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Limits the period buttons and the column of cards alike, so their edges line up.
constexpr int kMaxContentWidth = 720;

} // namespace

StatsScreen::StatsScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"StatsScreen"_s);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* segmentsRow = new QHBoxLayout;
    segmentsRow->setContentsMargins(16, 4, 16, 8);
    _periods = new SegmentedButton(body);
    _periods->setObjectName(u"stats-period"_s);
    _periods->setMaximumWidth(kMaxContentWidth);
    QList<SegmentedButton::Segment> segments;
    for (const QString& period : kPeriods) {
        segments.append({period, std::nullopt});
    }
    _periods->setSegments(segments);
    // Selected before the signal is connected, so showing the initial period does not count as a
    // choice.
    _periods->setCurrentIndex(int(kPeriods.indexOf(_period)));
    connect(_periods, &SegmentedButton::currentIndexChanged, this,
            [this](int index) { _setPeriod(kPeriods.value(index)); });
    segmentsRow->addStretch(1);
    // Stretches of 1, 1000 and 1 give the buttons nearly the whole width until their maximum stops
    // them; the rest is split evenly.
    segmentsRow->addWidget(_periods, 1000);
    segmentsRow->addStretch(1);
    layout->addLayout(segmentsRow);

    _load = new PendingLoadView(body);
    _load->setObjectName(u"stats-load"_s);
    layout->addWidget(_load, 1);

    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 8, 16, 16);
    auto* columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(kMaxContentWidth);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    _quota = new QuotaCard(columnWidget);
    _sparkline = new SparklineCard(columnWidget);
    _byNode = new ByNodeCard(columnWidget);
    column->addWidget(_quota);
    column->addWidget(_sparkline);
    column->addWidget(_byNode);
    column->addStretch();
    // The column takes the width up to its limit; what is left goes to both sides alike.
    outer->setSpacing(0);
    outer->addStretch(1);
    outer->addWidget(columnWidget, 1000);
    outer->addStretch(1);
    _load->setContent(content);
    setBody(body);
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme&) {
        // `_shown` is empty until the first bundle arrives, and there is nothing to redraw before
        // that.
        if (_shown) {
            _show(*_shown);
        }
    });
}

StatsScreen::~StatsScreen() = default;

void StatsScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    // The period is read when each fetch starts; a fetch that a newer one overtook is not shown.
    _load->setLoader<Bundle>([this] { return _fetch(_account, _period); },
                             [this](Bundle bundle) {
                                 _show(bundle);
                                 return true;
                             });
}

void StatsScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.statsTitle());
    // Segment `i` stands for `kPeriods[i]`, the order in which the constructor added them.
    for (int i = 0; i < kPeriods.size(); ++i) {
        _periods->setSegmentLabel(i, QuotaCard::periodLabel(kPeriods[i], t));
    }
    if (_shown) {
        _show(*_shown);
    }
}

void StatsScreen::_setPeriod(const QString& period) {
    if (period == _period || !kPeriods.contains(period)) {
        return;
    }
    // Set before the segment is moved: if that signals a change, the nested call finds the same
    // period and returns, so only one fetch starts.
    _period = period;
    _periods->setCurrentIndex(int(kPeriods.indexOf(period)));
    fireAndForget(_load->refresh(), u"usage fetch"_s);
}

// Static and with parameters by value, because the coroutine may go on after the screen is gone.
// The `QPointer` turns null when the account is destroyed.
QCoro::Task<StatsScreen::Bundle> StatsScreen::_fetch(QPointer<AccountProvider> account,
                                                     QString period) {
    // Starts out as an empty account, so a missing account still gives a bundle that can be shown.
    Bundle bundle{UsageReport::empty(u"7d"_s), {}};
    try {
        if (account) {
            bundle.report = co_await account->getUsage(period);
        }
        // The fetch outlives the screen that started it; the account may be gone by now.
        if (account) {
            bundle.rows = co_await account->getUsageByNode(period);
        }
    } catch (const std::exception&) {
        // Both reads answer failures with empty values; anything else shows an empty account.
        bundle = Bundle{UsageReport::empty(u"7d"_s), {}};
    }
    co_return bundle;
}

void StatsScreen::_show(const Bundle& bundle) {
    // Kept before the texts are checked, so a bundle that arrives too early is drawn later by
    // `_applyTexts`. On a redraw `bundle` is `_shown` itself, so it must not be reset here.
    _shown = bundle;
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    _quota->setReport(bundle.report, *t);
    _sparkline->setReport(bundle.report, *t);
    _byNode->setRows(bundle.rows, *t);
}
