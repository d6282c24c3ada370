/*
 * Shows an account's traffic for a chosen period as three cards: the quota, a daily bar chart and
 * the nodes ranked by traffic. Picking a period calls _setPeriod, which refreshes the load view;
 * its loader runs _fetch, and the resulting Bundle goes to _show, which keeps it in _shown and
 * passes it to the cards. Changes of language or palette redraw from _shown without a new fetch.
 * The loader is installed at the first show event, so a period chosen earlier is merely
 * remembered. The arithmetic and formatting sit in StatsScreen's own helpers, which the cards call
 * to fill their widgets.
 */
#include "screens/stats_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/card.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/linear_progress.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"
#include "toolkit/themed_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor kWarningOrange = QColor::fromRgba(0xFFFF9800);
// Caps both the period buttons and the card column, so the two stay equally wide in a wide window.
constexpr int kMaxContentWidth = 720;
constexpr int kChartHeight = 80;

// The ranking, the bar lengths and the amounts in the node rows all use this sum, so they cannot
// disagree about a node's size.
qint64 traffic(const UsageByNode& row) {
    return row.bytesUp + row.bytesDown;
}

// The returned row has no parent yet; the caller adds it to the card's layout, which then owns it.
// The title takes the stretch, so a widget appended afterwards, such as the quota's pill, ends up
// at the far edge.
QHBoxLayout* cardHeader(IconView* icon, ThemedLabel* title) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    icon->setColorRole(theme_color::primary);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(title, 1, Qt::AlignVCenter);
    return row;
}

// Starts without text; the card's show() sets it each time, which is how a new language reaches
// the label.
ThemedLabel* noDataLabel(const QString& name, QWidget* parent) {
    auto* label = new ThemedLabel({}, TextStyle::bodySmall, parent);
    label->setColorRole(theme_color::muted);
    label->setWordWrap(true);
    label->setObjectName(name);
    return label;
}

// A card's content with the screen's inner margins.
QVBoxLayout* cardColumn(Card* card) {
    // Passing the card installs the layout on it. A widget holds one layout, so this runs once per
    // card, in its constructor.
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(0);
    return column;
}

} // namespace

// The bars of the daily chart, painted in one colour.
class SparklinePainter : public QWidget {
public:
    explicit SparklinePainter(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(kChartHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setValues(const QList<qint64>& values) {
        // Equal values skip the repaint, so redrawing the cards for a new language costs nothing
        // here.
        if (values != _values) {
            _values = values;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Read at each paint and not stored, so the bars follow the theme at the next repaint.
        painter.setBrush(TavrikTheme::of(this).colors.primary);
        // Time runs from the start edge: the oldest day is at the right in right to left.
        const bool mirrored = layoutDirection() == Qt::RightToLeft;
        for (QRectF bar : StatsScreen::_sparklineBars(_values, size())) {
            if (mirrored) {
                // Reflects the bar about the middle of the widget: in a width of 100, a bar from
                // 10 to 30 moves to 70 to 90. The loop holds its own copy of the bar, so moving it
                // is harmless.
                bar.moveLeft(width() - bar.right());
            }
            painter.drawRoundedRect(bar, 2, 2);
        }
    }

private:
    QList<qint64> _values;
};

// The constructor builds the widgets without texts, and show() fills them from a report, as often
// as needed. That show() hides QWidget's function of the same name: a call without arguments
// through a QuotaCard pointer does not compile. The other two cards work the same way.
class QuotaCard : public Card {
public:
    explicit QuotaCard(QWidget* parent)
        : Card(parent) {
        setObjectName(u"stats-quota"_s);
        auto* column = cardColumn(this);
        _title = new ThemedLabel({}, TextStyle::titleMedium, this);
        auto* header = cardHeader(new IconView(Icon(u"data_saver_on"_s), 24, this), _title);
        _pill = new QLabel(this);
        _pill->setObjectName(u"stats-unlimited"_s);
        header->addWidget(_pill, 0, Qt::AlignVCenter);
        column->addLayout(header);

        column->addSpacing(16);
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
        column->addLayout(amounts);

        // Bar, remaining text and the margin above them share one widget, so hiding it for an
        // unlimited account leaves no gap. The plan box below follows the same pattern.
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
        column->addWidget(_limitBox);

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
        column->addWidget(_planBox);
    }

    void show(const UsageReport& report, const AppLocalizations& t) {
        const StatsScreen::QuotaFigures figures = StatsScreen::_quotaFigures(report);
        const TavrikTheme& theme = TavrikTheme::of(this);
        _title->setText(t.statsUsageTitle());
        _pill->setVisible(figures.unlimited);
        _pill->setText(t.statsUnlimited());
        _pill->setFont(theme.font(TextStyle::labelSmall, 600));
        // The style sheet holds the colours as fixed text, so it has to be built again after a
        // theme change; the screen's changeEvent does that by calling _show.
        _pill->setStyleSheet(
            u"QLabel { background: %1; color: %2; border-radius: 12px; padding: 4px 10px; }"_s.arg(
                TavrikTheme::withOpacity(theme.colors.primary, 0.12).name(QColor::HexArgb),
                theme.colors.primary.name(QColor::HexArgb)));
        _used->setText(StatsScreen::_formatBytes(report.totalBytes));
        // Without a limit there is nothing to compare the used amount with, so the text names the
        // period instead.
        _of->setText(figures.unlimited
                         ? t.statsUsedInPeriod(StatsScreen::_periodLabel(report.period, t))
                         : t.statsUsedOf(StatsScreen::_formatBytes(figures.limit)));
        _limitBox->setVisible(!figures.unlimited);
        _bar->setValue(figures.fraction);
        _bar->setColor(figures.warning ? std::optional(kWarningOrange) : std::nullopt);
        // For an unlimited account the negative remainder formats as "0 B", but the box around
        // this label is hidden then.
        _remaining->setText(t.statsRemaining(StatsScreen::_formatBytes(report.quotaRemaining)));
        if (figures.warning) {
            _remaining->setTextStyle(TextStyle::bodySmall, 600);
            _remaining->setColorRole([](const TavrikTheme&) { return kWarningOrange; });
        } else {
            // The label is reused from report to report, so the normal case must undo the weight
            // and colour that an earlier warning left behind.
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

private:
    ThemedLabel* _title;
    QLabel* _pill;
    ThemedLabel* _used;
    ThemedLabel* _of;
    QWidget* _limitBox;
    LinearProgress* _bar;
    ThemedLabel* _remaining;
    QWidget* _planBox;
    ThemedLabel* _plan;
};

// The note and the chart both stay in the layout, and show() makes exactly one of them visible,
// depending on whether the series has points.
class SparklineCard : public Card {
public:
    explicit SparklineCard(QWidget* parent)
        : Card(parent) {
        setObjectName(u"stats-sparkline"_s);
        auto* column = cardColumn(this);
        _title = new ThemedLabel({}, TextStyle::titleMedium, this);
        column->addWidget(_title);
        _noData = noDataLabel(u"stats-chart-no-data"_s, this);
        _chart = new SparklinePainter(this);
        _chart->setObjectName(u"stats-chart"_s);
        column->addSpacing(12);
        // addSpacing() returns nothing, so the spacer is fetched back as the last item. This must
        // come straight after that call, before another item is added. The layout keeps ownership.
        _gap = column->itemAt(column->count() - 1)->spacerItem();
        column->addWidget(_noData);
        column->addWidget(_chart);
    }

    void show(const UsageReport& report, const AppLocalizations& t) {
        _title->setText(t.statsSparklineTitle());
        _noData->setText(t.statsNoData());
        QList<qint64> values;
        // The order of the series is kept, since the painter puts the first value at the start
        // edge.
        for (const UsagePoint& point : report.series) {
            values.append(point.bytes);
        }
        _noData->setVisible(values.isEmpty());
        _chart->setVisible(!values.isEmpty());
        // The chart stands a little further from the title than the note does.
        _gap->changeSize(0, values.isEmpty() ? 12 : 16);
        // A layout does not notice by itself that a spacer changed size; without this it would
        // keep using the old gap.
        layout()->invalidate();
        _chart->setValues(values);
    }

private:
    ThemedLabel* _title;
    ThemedLabel* _noData;
    QSpacerItem* _gap;
    SparklinePainter* _chart;
};

// Title and note are permanent, while the node rows are thrown away and built anew at every
// show().
class ByNodeCard : public Card {
public:
    explicit ByNodeCard(QWidget* parent)
        : Card(parent) {
        setObjectName(u"stats-by-node"_s);
        auto* column = cardColumn(this);
        _title = new ThemedLabel({}, TextStyle::titleMedium, this);
        column->addLayout(cardHeader(new IconView(Icon(u"dns"_s), 24, this), _title));
        column->addSpacing(12);
        _noData = noDataLabel(u"stats-nodes-no-data"_s, this);
        column->addWidget(_noData);
        _rows = new QVBoxLayout;
        _rows->setSpacing(0);
        column->addLayout(_rows);
    }

    void show(const QList<UsageByNode>& rows, const AppLocalizations& t) {
        _title->setText(t.statsByNodeTitle());
        _noData->setText(t.statsNoData());
        _noData->setVisible(rows.isEmpty());
        // takeAt() hands the item over but deleting the item does not delete its widget, so both
        // go, the widget first because it is reached through the item. Deleting at once also keeps
        // old rows from sharing object names with the new ones.
        while (QLayoutItem* item = _rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QList<UsageByNode> ranked = StatsScreen::_rankNodes(rows);
        // The list is sorted in descending order, so the first node has the most traffic and sets
        // the scale: with 400 and 100 the bars are filled to 1.0 and 0.25.
        const qint64 reference = ranked.isEmpty() ? 0 : traffic(ranked.first());
        for (int i = 0; i < ranked.size(); ++i) {
            _rows->addWidget(_row(ranked[i], reference, i));
        }
    }

private:
    QWidget* _row(const UsageByNode& node, qint64 reference, int index) {
        auto* row = new QWidget(this);
        row->setObjectName(u"stats-node-%1"_s.arg(index));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* name = new ElidedLabel(StatsScreen::_nodeName(node), TextStyle::bodyMedium, row);
        name->setTextStyle(TextStyle::bodyMedium, 600);
        name->setObjectName(u"stats-node-name"_s);
        name->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        auto* bytes =
            new ThemedLabel(StatsScreen::_formatBytes(traffic(node)), TextStyle::bodySmall, row);
        bytes->setColorRole(theme_color::muted);
        bytes->setObjectName(u"stats-node-bytes"_s);
        line->addWidget(name, 1);
        line->addWidget(bytes, 0);
        column->addLayout(line);
        auto* bar = new LinearProgress(4, row);
        bar->setObjectName(u"stats-node-bar"_s);
        // When even the top node has no traffic the reference is 0; the bar then stays empty and
        // nothing is divided by zero.
        bar->setValue(
            reference > 0 ? std::clamp(double(traffic(node)) / double(reference), 0.0, 1.0) : 0.0);
        column->addWidget(bar);
        return row;
    }

    ThemedLabel* _title;
    ThemedLabel* _noData;
    QVBoxLayout* _rows;
};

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
    // Selected before the signal is connected, so the initial choice does not run _setPeriod.
    _periods->setCurrentIndex(int(kPeriods.indexOf(_period)));
    // value() returns a default string for an index out of range, where operator[] would not be
    // allowed; _setPeriod ignores whatever kPeriods does not contain.
    connect(_periods, &SegmentedButton::currentIndexChanged, this,
            [this](int index) { _setPeriod(kPeriods.value(index)); });
    segmentsRow->addStretch(1);
    // The large factor lets the buttons take nearly all the room up to their maximum width. With
    // 1000 pixels to share they get 720 and each side 140.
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
    // Takes up spare height below the cards, so they stay together at the top.
    column->addStretch();
    // The column takes the width up to its limit; what is left goes to both sides alike.
    outer->setSpacing(0);
    outer->addStretch(1);
    outer->addWidget(columnWidget, 1000);
    outer->addStretch(1);
    _load->setContent(content);
    setBody(body);
}

StatsScreen::~StatsScreen() = default;

// Qt sends this event each time the page is shown, but the provider lookup and the loader setup
// belong to the first time alone; _attached guards that.
void StatsScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (_attached) {
        return;
    }
    _attached = true;
    _account = &providerOf<AccountProvider>(this);
    // No bundle has arrived yet, so this sets just the title and the period labels.
    _applyTexts();
    // The period is read when each fetch starts; a fetch that a newer one overtook is not shown.
    _load->setLoader<Bundle>([this] { return _fetch(_account, _period); },
                             [this](Bundle bundle) {
                                 _show(bundle);
                                 return true;
                             });
}

// A language change before the first show needs no work, because showEvent applies the texts then.
// A palette change matters once there is a bundle to redraw.
void StatsScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && _attached) {
        _applyTexts();
    } else if (event->type() == QEvent::PaletteChange && _shown) {
        _show(*_shown);
    }
}

void StatsScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle(t->statsTitle());
    for (int i = 0; i < kPeriods.size(); ++i) {
        _periods->setSegmentLabel(i, _periodLabel(kPeriods[i], *t));
    }
    // The cards set their texts in show(), so they are filled again from the kept bundle.
    if (_shown) {
        _show(*_shown);
    }
}

// Accepts a period that differs from the current one and is in kPeriods; anything else returns
// without a fetch.
void StatsScreen::_setPeriod(const QString& period) {
    if (period == _period || !kPeriods.contains(period)) {
        return;
    }
    // Must be stored before the buttons are updated: if that emits the index signal, the nested
    // call finds the period already current and returns. The refresh below also reads it from
    // here.
    _period = period;
    _periods->setCurrentIndex(int(kPeriods.indexOf(period)));
    // Before the first show there is no loader to refresh; the stored period is picked up by the
    // first fetch.
    if (_attached) {
        fireAndForget(_load->refresh(), u"usage fetch"_s);
    }
}

// Both parameters are taken by value, so they live in the coroutine's frame across each co_await,
// and the body touches no member of the screen. A plain reference to _period could dangle once the
// screen is gone.
QCoro::Task<StatsScreen::Bundle> StatsScreen::_fetch(QPointer<AccountProvider> account,
                                                     QString period) {
    // This is also the answer when the account is already gone: an empty report and no rows.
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
    // Stored before the check for texts, so a bundle that arrives without localizations is still
    // there for the next _applyTexts. The argument may be *_shown itself, so _shown must not be
    // reset before the cards have read it.
    _shown = bundle;
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    _quota->show(bundle.report, *t);
    _sparkline->show(bundle.report, *t);
    _byNode->show(bundle.rows, *t);
}

// A negative remainder means unlimited. Otherwise the limit is what was used plus what remains: 90
// used and 10 remaining give a limit of 100, a fraction of 0.9 and, as 0.9 already counts, the
// warning.
StatsScreen::QuotaFigures StatsScreen::_quotaFigures(const UsageReport& report) {
    QuotaFigures figures;
    figures.unlimited = report.quotaRemaining < 0;
    if (figures.unlimited) {
        return figures;
    }
    figures.limit = report.totalBytes + report.quotaRemaining;
    // With nothing used and nothing remaining the limit is 0; the division is skipped, and
    // fraction and warning keep their initial values.
    if (figures.limit >= 1) {
        figures.fraction = std::clamp(double(report.totalBytes) / double(figures.limit), 0.0, 1.0);
        figures.warning = figures.fraction >= 0.9;
    }
    return figures;
}

QString StatsScreen::_formatBytes(qint64 bytes) {
    if (bytes < 1) {
        return u"0 B"_s;
    }
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // The bound on unit keeps the index inside the table; larger amounts stay in the last unit,
    // such as "2048 TB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return u"%1 %2"_s.arg(QString::number(value, 'f', decimals), QLatin1String(units[unit]));
}

// A period that is none of the three tested here gets the label for 7 days.
QString StatsScreen::_periodLabel(const QString& period, const AppLocalizations& t) {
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

// Scales the bars to the largest value, each centred in an equal slot with a tenth free on either
// side. For 50 and 100 in an area of 200 by 80, the slots are 100 wide: the first bar is at x 10,
// y 40, 80 wide and 40 high, the second at x 110, y 0, 80 wide and 80 high.
QList<QRectF> StatsScreen::_sparklineBars(const QList<qint64>& values, QSizeF area) {
    QList<QRectF> bars;
    if (values.isEmpty()) {
        return bars;
    }
    const qint64 max = std::max<qint64>(0, *std::max_element(values.begin(), values.end()));
    // Without a positive value there is no scale to divide by, so no bars are returned, not even
    // the one pixel lines.
    if (max <= 0) {
        return bars;
    }
    const qreal slot = area.width() / qreal(values.size());
    for (int i = 0; i < values.size(); ++i) {
        // A negative value is raised to 0 and so drawn like a zero.
        const qreal h = std::max<qreal>(0, qreal(values[i]) / qreal(max) * area.height());
        // A zero still shows as a line one pixel high, inside the area's bottom edge.
        const qreal drawn = std::max<qreal>(h, 1);
        bars.append(QRectF(i * slot + 0.1 * slot, area.height() - drawn, 0.8 * slot, drawn));
    }
    return bars;
}

QList<UsageByNode> StatsScreen::_rankNodes(const QList<UsageByNode>& rows) {
    QList<UsageByNode> ranked = rows;
    // Stable, so nodes with equal traffic keep the order they came in and do not swap places
    // between redraws. The cut to kTopNodes has to follow the sort, or a busy node late in the
    // list could be lost.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return traffic(a) > traffic(b); });
    if (ranked.size() > kTopNodes) {
        ranked.resize(kTopNodes);
    }
    return ranked;
}

QString StatsScreen::_nodeName(const UsageByNode& row) {
    const QString name = row.hostname.isEmpty() ? row.nodeId : row.hostname;
    // Passing both texts in one arg() call replaces the markers in a single pass, so a "%2" inside
    // a name is left as it is. Host "alpha" in region "eu" reads "alpha · eu".
    return row.region.isEmpty() ? name : u"%1 · %2"_s.arg(name, row.region);
}
