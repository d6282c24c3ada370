/*
 * Lists speed test results from the fastest download to the slowest, each row with a rank badge,
 * the server's name and a summary. The constructor makes the title and an empty card; setResults
 * empties that card and builds its rows anew from a ranked copy of the results. The title is set
 * separately through setTitle and is not touched by new results. The order of the ranked list is
 * the only source of the rank numbers.
 */
#include "screens/measure/speed_test_leaderboard.h"

#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/card.h"
#include "toolkit/divider.h"
#include "toolkit/elided_label.h"
#include "toolkit/section_header.h"
#include "toolkit/themed_label.h"
#include "util/speed_test_texts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Opacity of the first place's amber badge.
constexpr qreal kFirstBadgeOpacity = 0.18;

// The round rank number at the start of a leaderboard row; the first place in amber.
class RankBadge : public QWidget {
public:
    RankBadge(int rank, QWidget* parent)
        : QWidget(parent)
        , _rank(rank) {
        setFixedSize(kSize, kSize);
        // The number is painted and not held by a label, so it has to be given to assistive
        // technology as a name.
        setAccessibleName(QString::number(rank));
    }

    static constexpr int kSize = 32;

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        const bool first = _rank == 1;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(first ? TavrikTheme::withOpacity(status_colors::amber, kFirstBadgeOpacity)
                               : theme.colors.surfaceContainerHighest());
        // The widget is a fixed square, which makes the ellipse a circle. The brush fills it
        // without an outline, and the pen is set again afterwards for the number.
        painter.drawEllipse(rect());
        painter.setPen(first ? status_colors::darkAmber : theme.colors.onSurfaceVariant);
        painter.setFont(theme.font(TextStyle::labelLarge, 600));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(_rank));
    }

private:
    int _rank;
};

} // namespace

SpeedTestLeaderboard::SpeedTestLeaderboard(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"speed-test-leaderboard"_s);
    auto* board = new QVBoxLayout(this);
    board->setContentsMargins(0, 0, 0, 0);
    board->setSpacing(8);
    _title = new SectionHeader({}, this);
    board->addWidget(_title);
    _card = new Card(this);
    _rows = new QVBoxLayout(_card);
    _rows->setContentsMargins(0, 4, 0, 4);
    _rows->setSpacing(0);
    board->addWidget(_card);
}

// Compares download speed alone; results with equal speeds keep the order in which they were
// given. A result with an error is not dropped but ranked by its download figure like the others.
QList<SpeedTestResult> SpeedTestLeaderboard::ranked(const QList<SpeedTestResult>& results) {
    QList<SpeedTestResult> ranked = results;
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.sample().downloadMbps() > b.sample().downloadMbps();
    });
    return ranked;
}

void SpeedTestLeaderboard::setTitle(const QString& title) {
    _title->setText(title);
}

void SpeedTestLeaderboard::setResults(const QList<SpeedTestResult>& results,
                                      const AppLocalizations& t) {
    // Hides the whole widget, title included, when there is nothing to list.
    setVisible(!results.isEmpty());
    // Dividers are items of this layout as well, so the loop removes them along with the rows.
    // Deleting a row's widget also deletes the badge and labels inside it.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<SpeedTestResult> board = ranked(results);
    for (int i = 0; i < board.size(); ++i) {
        const SpeedTestResult& result = board[i];
        // The divider goes before every row but the first, so three results give two dividers and
        // none at the edges.
        if (i > 0) {
            _rows->addWidget(new Divider(_card));
        }
        auto* row = new QWidget(_card);
        // The object name counts from 0 and the badge from 1: the row "speed-test-leader-0" shows
        // rank 1. Equal speeds do not share a rank; two equal leaders get 1 and 2.
        row->setObjectName(u"speed-test-leader-%1"_s.arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(16);
        line->addWidget(new RankBadge(i + 1, row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new ElidedLabel(speedTestServerName(result), TextStyle::bodyLarge, row);
        title->setTextStyle(TextStyle::bodyLarge, 600);
        title->setObjectName(u"speed-test-leader-title"_s);
        title->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        auto* summary =
            new ThemedLabel(speedTestSummaryLine(result.sample(), t), TextStyle::bodySmall, row);
        // A failed measurement stays in the list and is told apart by the error colour of its
        // summary.
        summary->setColorRole(result.sample().error() ? theme_color::error : theme_color::muted);
        // The summary may take several lines, whereas the server's name above it is an elided
        // label.
        summary->setWordWrap(true);
        summary->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        summary->setObjectName(u"speed-test-leader-summary"_s);
        texts->addWidget(title);
        texts->addWidget(summary);
        // The stretch gives the texts all the width that the fixed badge leaves.
        line->addLayout(texts, 1);
        _rows->addWidget(row);
    }
}
