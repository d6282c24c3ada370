#include "screens/billing/referral_stats_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/centred_column.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon_view.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/status_view.h"
#include "toolkit/themed_label.h"
#include "util/referral_facts.h"
#include "util/short_date.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Wider, the counts and the rows would only stretch apart.
constexpr int kMaxContentWidth = 720;

QColor muted(const TavrikTheme& theme) {
    return theme.colors.onSurfaceVariant;
}

// One of the three counts over its label.
Card* statTile(const QString& name, qint64 count, const QString& caption, QWidget* parent) {
    auto* tile = new Card(parent);
    tile->setObjectName(name);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(8, 14, 8, 14);
    column->setSpacing(4);
    auto* value = new ThemedLabel(QString::number(count), TextStyle::headlineSmall, tile);
    value->setObjectName(name + u"-count"_s);
    value->setTextStyle(TextStyle::headlineSmall, 700);
    value->setAlignment(Qt::AlignHCenter);
    column->addWidget(value);
    auto* label = new ThemedLabel(caption, TextStyle::bodySmall, tile);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setColorRole(muted);
    column->addWidget(label);
    return tile;
}

// The account's referral record, which fails without one to show. A coroutine of its own rather
// than a lambda's body, so nothing it uses lives in a lambda its caller may let go.
QCoro::Task<ReferralsInfo> referralStatsOf(AccountProvider& account) {
    const std::optional<ReferralsInfo> info = co_await account.getReferrals();
    if (!referralStatsShown(info)) {
        throw std::runtime_error("no referral record");
    }
    co_return *info;
}

} // namespace

ReferralStatsScreen::ReferralStatsScreen(AccountProvider& account, QWidget* parent)
    : Page(parent)
    , _account(account) {
    setObjectName(u"ReferralStatsScreen"_s);
    _load = new PendingLoadView;
    _load->setObjectName(u"referral-stats-load"_s);
    _column = new QWidget;
    _rows = new QVBoxLayout(_column);
    _rows->setContentsMargins(16, 16, 16, 32);
    _rows->setSpacing(12);
    _load->setContent(centredColumn(_column, kMaxContentWidth));
    _load->setErrorText([this](std::exception_ptr) {
        const AppLocalizations* t = AppLocalizations::of(this);
        return t ? t->referralLoadError() : QString();
    });
    setBody(_load);
    // More invited people as the list is scrolled to its end.
    QScrollBar* bar = _load->scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        const AppLocalizations* t = AppLocalizations::of(this);
        if (t && _info && value >= bar->maximum() - bar->pageStep() &&
            _invitedRows < _info->invited.size()) {
            _invitedWanted = _invitedRows + kInvitedStep;
            _addInvited(*t, _invitedWanted);
        }
    });
    const std::function<QCoro::Task<ReferralsInfo>()> fetch = [&account] {
        return referralStatsOf(account);
    };
    const std::function<bool(ReferralsInfo)> show = [this](ReferralsInfo info) {
        _info = std::move(info);
        _rebuild();
        return true;
    };
    _load->setLoader<ReferralsInfo>(fetch, show);
    // The rows follow the theme on their own; their texts are drawn anew.
    bindTexts(this, [this](const AppLocalizations&) { _rebuild(); });
    bindTheme(this, [this](const TavrikTheme& theme) {
        _load->errorView()->setIcon(
            Icon(u"cloud_off"_s, IconStyle::filled).icon(theme.colors.onSurfaceVariant), 48);
    });
}

void ReferralStatsScreen::_rebuild() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle(t->referralStatsTitle());
    _load->errorView()->setButton(t->referralRetry(), [this] {
        fireAndForget(_load->refresh(), u"ReferralStatsScreen.retry"_s);
    });
    if (!_info) {
        return;
    }
    while (QLayoutItem* item = _rows->takeAt(0)) {
        // The count tiles sit in a row of their own: deleting the row leaves its widgets.
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* inner = row->takeAt(0)) {
                if (QWidget* widget = inner->widget()) {
                    widget->deleteLater();
                }
                delete inner;
            }
        }
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    tiles->addWidget(statTile(u"referral-stat-invited"_s, _info->invitedCount,
                              t->referralStatsInvited(), _column),
                     1);
    tiles->addWidget(statTile(u"referral-stat-pending"_s, _info->pendingRewards,
                              t->referralStatsPending(), _column),
                     1);
    tiles->addWidget(statTile(u"referral-stat-granted"_s, _info->grantedRewards,
                              t->referralStatsGranted(), _column),
                     1);
    _rows->addLayout(tiles);
    auto* header = new ThemedLabel(t->referralInvitedHeader(), TextStyle::titleSmall, _column);
    header->setTextStyle(TextStyle::titleSmall, 600);
    alignToStartEdge(header);
    _rows->addWidget(header);
    auto* card = new Card(_column);
    card->setObjectName(u"referral-invited-list"_s);
    auto* list = new QVBoxLayout(card);
    list->setContentsMargins(16, 12, 16, 12);
    list->setSpacing(10);
    if (_info->invited.isEmpty()) {
        auto* empty = new ThemedLabel(t->referralEmpty(), TextStyle::bodyMedium, card);
        empty->setObjectName(u"referral-empty"_s);
        empty->setAlignment(Qt::AlignHCenter);
        empty->setWordWrap(true);
        empty->setColorRole(muted);
        list->addWidget(empty);
    }
    _invitedCard = card;
    _invitedList = list;
    _invitedRows = 0;
    _addInvited(*t, _invitedWanted);
    _rows->addWidget(card);
    _rows->addStretch(1);
}

void ReferralStatsScreen::_addInvited(const AppLocalizations& translations, qsizetype upTo) {
    const AppLocalizations* t = &translations;
    const QList<ReferredUser>& invited = _info->invited;
    // A row shown in a list that is laid out lays the whole list out again: the list is laid
    // out once, after the last new row.
    _invitedList->setEnabled(false);
    for (; _invitedRows < std::min(upTo, invited.size()); ++_invitedRows) {
        const ReferredUser& user = invited[_invitedRows];
        auto* row = new QWidget(_invitedCard);
        row->setObjectName(u"referral-invited"_s);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* person = new IconView(Icon(u"person"_s, IconStyle::filled), 22, row);
        person->setColorRole(muted);
        line->addWidget(person, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new ElidedLabel(user.email.isEmpty() ? t->referralAnon() : user.email,
                                      TextStyle::bodyMedium, row);
        title->setObjectName(u"referral-invited-title"_s);
        alignToStartEdge(title);
        texts->addWidget(title);
        if (user.createdAt) {
            auto* date = new ThemedLabel(shortDate(*user.createdAt, t->localeName()),
                                         TextStyle::bodySmall, row);
            date->setObjectName(u"referral-invited-date"_s);
            date->setColorRole(muted);
            alignToStartEdge(date);
            texts->addWidget(date);
        }
        line->addLayout(texts, 1);
        if (const RewardChip reward = rewardChipOf(user); reward != RewardChip::none) {
            const bool granted = reward == RewardChip::granted;
            auto* chip = new QWidget(row);
            chip->setObjectName(u"referral-invited-reward"_s);
            auto* chipLine = new QHBoxLayout(chip);
            chipLine->setContentsMargins(0, 0, 0, 0);
            chipLine->setSpacing(4);
            auto* icon = new IconView(
                Icon(granted ? u"check_circle"_s : u"schedule"_s, IconStyle::filled), 16, chip);
            if (granted) {
                icon->setColorRole([](const TavrikTheme& theme) { return theme.colors.primary; });
            } else {
                icon->setColorRole(muted);
            }
            chipLine->addWidget(icon);
            auto* text = new ThemedLabel(granted ? t->referralRewardDays(int(user.rewardAmount))
                                                 : t->referralInvitedPending(),
                                         TextStyle::labelMedium, chip);
            text->setObjectName(u"referral-invited-reward-text"_s);
            chipLine->addWidget(text);
            line->addWidget(chip, 0, Qt::AlignVCenter);
        }
        _invitedList->addWidget(row);
        row->show();
    }
    _invitedList->setEnabled(true);
    _invitedList->activate();
}
