/*
 * Loads the referral record and shows it as three counts over a list of invited people. A finished
 * load splits the record: the people move into the list model, while the counts stay in the
 * screen's own copy. Then _apply writes texts and counts and chooses between the list and the
 * empty line; a language change runs it too, so it has to work before any record has arrived. The
 * rows are described by three free functions given to the model, which turn one person into a
 * shape, a title and a look.
 */
#include "screens/billing/referral_stats_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/centred_column.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/status_view.h"
#include "toolkit/themed_label.h"
#include "util/referral_facts.h"
#include "util/short_date.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Wider, the counts and the rows would only stretch apart.
constexpr int kMaxContentWidth = 720;

// Has the form of a colour role, so labels and row icons can be given the function itself and get
// their colour from the theme they are drawn with.
QColor muted(const TavrikTheme& theme) {
    return theme.colors.onSurfaceVariant;
}

// One of the three counts over its label.
Card* statTile(const QString& name, ThemedLabel*& value, ThemedLabel*& caption, QWidget* parent) {
    auto* tile = new Card(parent);
    tile->setObjectName(name);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(8, 14, 8, 14);
    column->setSpacing(4);
    // value and caption are references to the caller's pointers, so these assignments fill the
    // screen's arrays directly.
    value = new ThemedLabel(QString(), TextStyle::headlineSmall, tile);
    // The count's name is built from the tile's, for example "referral-stat-invited-count".
    value->setObjectName(name + u"-count"_s);
    value->setTextStyle(TextStyle::headlineSmall, 700);
    value->setAlignment(Qt::AlignHCenter);
    column->addWidget(value);
    caption = new ThemedLabel(QString(), TextStyle::bodySmall, tile);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setWordWrap(true);
    caption->setColorRole(muted);
    column->addWidget(caption);
    return tile;
}

QString personTitle(const ReferredUser& user, const AppLocalizations& t) {
    return user.email.isEmpty() ? t.referralAnon() : user.email;
}

EntryShape personShape(const ReferredUser& user) {
    // The second number is 1 under the same condition that makes personLook add its date line.
    // Change the two together, or a row's shape and its content no longer agree.
    return EntryShape{1, user.createdAt ? 1 : 0, false, false};
}

// The person icon, the e-mail (or anonymous), the day of the sign-up when it is known, and the
// reward at the end: granted with its days, or pending.
EntryLook personLook(const ReferredUser& user, const AppLocalizations& t) {
    EntryLook look;
    look.icon = Icon(u"person"_s, IconStyle::filled);
    look.iconColor = muted;
    look.title = personTitle(user, t);
    if (user.createdAt) {
        look.lines.append(shortDate(*user.createdAt, t.localeName()));
    }
    switch (rewardChipOf(user)) {
    case RewardChip::granted:
        look.trailing = t.referralRewardDays(int(user.rewardAmount));
        look.trailingIcon = Icon(u"check_circle"_s, IconStyle::filled);
        look.trailingColor = theme_color::primary;
        break;
    // A pending reward sets no trailing colour, so it keeps the default of EntryLook; only a
    // granted one takes the primary colour.
    case RewardChip::pending:
        look.trailing = t.referralInvitedPending();
        look.trailingIcon = Icon(u"schedule"_s, IconStyle::filled);
        break;
    // Nothing is set here, so the row's end keeps the defaults of EntryLook.
    case RewardChip::none:
        break;
    }
    return look;
}

// The account's referral record, which fails without one to show. A coroutine of its own rather
// than a lambda's body, so nothing it uses lives in a lambda its caller may let go.
QCoro::Task<ReferralsInfo> referralStatsOf(AccountProvider& account) {
    const std::optional<ReferralsInfo> info = co_await account.getReferrals();
    // As the return below dereferences info, the check must refuse an empty optional. The
    // exception makes a missing record a failed load instead of a page of blank counts.
    if (!referralStatsShown(info)) {
        throw std::runtime_error("no referral record");
    }
    co_return *info;
}

} // namespace

ReferralStatsScreen::ReferralStatsScreen(AccountProvider& account, QWidget* parent)
    : Page(parent)
    , _account(account)
    , _load(new PendingLoadView)
    , _people(new RecordListModel<ReferredUser>(personShape, personTitle, personLook, this)) {
    setObjectName(u"ReferralStatsScreen"_s);
    _load->setObjectName(u"referral-stats-load"_s);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(16, 16, 16, 32);
    rows->setSpacing(12);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // The order is fixed by _apply, which writes invited, pending and granted to the positions 0,
    // 1 and 2. Reordering the names alone would put the wrong object name on a count.
    const QString names[] = {u"referral-stat-invited"_s, u"referral-stat-pending"_s,
                             u"referral-stat-granted"_s};
    for (size_t index = 0; index < _countValues.size(); ++index) {
        // An equal stretch lets the three tiles share the row's spare width evenly.
        tiles->addWidget(
            statTile(names[index], _countValues[index], _countCaptions[index], content), 1);
    }
    rows->addLayout(tiles);
    _header = new ThemedLabel(QString(), TextStyle::titleSmall, content);
    _header->setTextStyle(TextStyle::titleSmall, 600);
    alignToStartEdge(_header);
    rows->addWidget(_header);
    _card = new Card(content);
    _card->setObjectName(u"referral-invited-list"_s);
    auto* list = new QVBoxLayout(_card);
    list->setContentsMargins(16, 12, 16, 12);
    list->setSpacing(0);
    _empty = new ThemedLabel(QString(), TextStyle::bodyMedium, _card);
    _empty->setObjectName(u"referral-empty"_s);
    _empty->setAlignment(Qt::AlignHCenter);
    _empty->setWordWrap(true);
    _empty->setColorRole(muted);
    list->addWidget(_empty);
    _invited = new EntryListView(*_people, _card);
    _invited->setObjectName(u"referral-invited"_s);
    // Inside the card, without frames of their own; a Tab stop where the keyboard reads them.
    _invited->setFramed(false);
    list->addWidget(_invited);
    rows->addWidget(_card);
    rows->addStretch(1);
    _load->setContent(centredColumn(content, kMaxContentWidth));
    // Looks the catalogue up each time it is called, so the text is in the language of that
    // moment.
    _load->setErrorText([this](std::exception_ptr) {
        const AppLocalizations* t = AppLocalizations::of(this);
        return t ? t->referralLoadError() : QString();
    });
    setBody(_load);
    // Only the account is captured, so the fetch does not depend on the screen, but the account
    // has to outlive it.
    const std::function<QCoro::Task<ReferralsInfo>()> fetch = [&account] {
        return referralStatsOf(account);
    };
    const std::function<bool(ReferralsInfo)> show = [this](ReferralsInfo info) {
        // The people are moved into the model, and what setRecords hands back goes to
        // releaseOffThread instead of being destroyed here.
        releaseOffThread(_people->setRecords(std::move(info.invited)));
        // The moved-from list is reset, so _info holds the counts and no people; whoever needs the
        // people reads them from the model.
        info.invited = {};
        _info = std::move(info);
        // Runs after both the model and _info are updated, because it reads the counts from one
        // and the number of rows from the other.
        _apply();
        return true;
    };
    _load->setLoader<ReferralsInfo>(fetch, show);
    bindTexts(this, [this](const AppLocalizations&) { _apply(); });
    // The error icon has its colour drawn in, so each theme needs a new one.
    bindTheme(this, [this](const TavrikTheme& theme) {
        _load->errorView()->setIcon(
            Icon(u"cloud_off"_s, IconStyle::filled).icon(theme.colors.onSurfaceVariant), 48);
    });
}

void ReferralStatsScreen::_apply() {
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without a catalogue nothing is written, not even the counts, so they wait for the next call.
    if (!t) {
        return;
    }
    setTitle(t->referralStatsTitle());
    _load->errorView()->setButton(t->referralRetry(), [this] {
        fireAndForget(_load->refresh(), u"ReferralStatsScreen.retry"_s);
    });
    _countCaptions[0]->setText(t->referralStatsInvited());
    _countCaptions[1]->setText(t->referralStatsPending());
    _countCaptions[2]->setText(t->referralStatsGranted());
    _header->setText(t->referralInvitedHeader());
    _empty->setText(t->referralEmpty());
    _invited->setAccessibleName(t->referralInvitedHeader());
    // Until the first record arrives the counts stay blank, so no 0 is shown that the server never
    // sent.
    if (_info) {
        _countValues[0]->setText(QString::number(_info->invitedCount));
        _countValues[1]->setText(QString::number(_info->pendingRewards));
        _countValues[2]->setText(QString::number(_info->grantedRewards));
    }
    // Exactly one of the two is made visible. The choice goes by the rows in the model and not by
    // invitedCount, so a record with a count of 3 but no people still shows the empty line.
    const bool none = _people->count() == 0;
    _empty->setVisible(none);
    _invited->setVisible(!none);
    // The rows read their texts when drawn: the ones in view are drawn again.
    _invited->update();
}
