#include "screens/connect/connect_trust_card.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/elided_label.h"
#include "toolkit/paragraph_direction.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/themed_label.h"

#include <QGridLayout>

using namespace Qt::StringLiterals;

namespace {

// Longer than this the connection is fair rather than good.
constexpr int kGoodPingMaxMs = 199;

// How the ping reads: its text and its colour.
std::pair<QString, ThemeColor> pingValue(std::optional<int> latency, const AppLocalizations& t) {
    if (!latency) {
        return {u"…"_s, theme_color::muted};
    }
    if (*latency <= 0) {
        return {u"---"_s, theme_color::error};
    }
    const QColor tone = *latency > kGoodPingMaxMs ? status_colors::amber : status_colors::green;
    return {QString::number(*latency) + u' ' + t.msUnit(),
            [tone](const TavrikTheme&) { return tone; }};
}

} // namespace

ConnectTrustCard::ConnectTrustCard(QWidget* parent)
    : Card(parent) {
    setObjectName(u"trust-card"_s);
    setRadius(kCornerRadius);
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(14, 10, 14, 10);
    _grid->setHorizontalSpacing(kLabelGap);
    _grid->setVerticalSpacing(4);
    _grid->setColumnStretch(1, 1);
    const char* names[] = {"exit", "city", "protocol", "ping", "logs"};
    for (int row = 0; row < 5; ++row) {
        auto* label = new ThemedLabel(QString(), TextStyle::bodySmall, this);
        label->setObjectName(u"trust-label-"_s + QLatin1String(names[row]));
        label->setColorRole(theme_color::muted);
        // The values start 104 after the labels' start, further where a translated label needs
        // it: cut, the label would run into its value.
        label->setMinimumWidth(kLabelWidth - kLabelGap);
        alignToStartEdge(label);
        auto* value = new ElidedLabel(QString(), TextStyle::bodySmall, this);
        value->setObjectName(u"trust-"_s + QLatin1String(names[row]));
        value->setTextStyle(TextStyle::bodySmall, 600);
        alignToStartEdge(value);
        _grid->addWidget(label, row, 0);
        _grid->addWidget(value, row, 1);
        _labels.append(label);
        _values.append(value);
    }
}

void ConnectTrustCard::setFacts(const Facts& facts, const AppLocalizations& t) {
    const bool exitJoined = !facts.countryCode.isEmpty();
    _setRow(Row::exit, t.cnExit(),
            exitJoined ? facts.countryCode + u" · "_s + facts.host : facts.host,
            theme_color::onSurface);
    // A country and its host, a transport and its mode: in a right-to-left window both lines read
    // their first part from the right, as the Persian mode word makes the protocol line do anyway.
    ParagraphDirection::setFollowsWindow(_values[int(Row::exit)], exitJoined);
    _setRowVisible(Row::city, !facts.city.isEmpty());
    _setRow(Row::city, t.cnCity(), facts.city, theme_color::onSurface);
    _setRow(Row::protocol, t.cnProtocol(), facts.transport + u" · "_s + t.adaptive(),
            theme_color::onSurface);
    ParagraphDirection::setFollowsWindow(_values[int(Row::protocol)], true);
    auto [ping, tone] = pingValue(facts.latency, t);
    _setRow(Row::ping, t.cnPing(), ping, std::move(tone));
    if (facts.logsKept) {
        _setRow(Row::logs, t.cnServerLogs(), t.cnLogsOn(), theme_color::error);
    } else {
        _setRow(Row::logs, t.cnServerLogs(), t.cnLogsOff(),
                [](const TavrikTheme&) { return status_colors::green; });
    }
}

void ConnectTrustCard::_setRow(Row row, const QString& label, const QString& value,
                               ThemeColor color) {
    const int index = int(row);
    _labels[index]->setText(label);
    _values[index]->setFullText(value);
    _values[index]->setColorRole(std::move(color));
}

void ConnectTrustCard::_setRowVisible(Row row, bool visible) {
    _labels[int(row)]->setVisible(visible);
    _values[int(row)]->setVisible(visible);
}
