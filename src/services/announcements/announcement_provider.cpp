/*
 * Keeps the announcement list in step with the account. Sign-ins, poll ticks and language changes
 * all lead to refresh(), and each change of the list goes through _setItems, which notifies. The
 * poll's generation, noted before a fetch and compared after it, ties an answer to the sign-in it
 * was asked under. Until attachAccount has run there is no service, and refresh() ends at once.
 */
#include "services/announcements/announcement_provider.h"

#include "core/async/fire_and_forget.h"
#include "services/account/account_provider.h"
#include "services/announcements/announcement_service.h"

namespace {

const QString kAnnouncementRefreshTask = QStringLiteral("AnnouncementProvider.refresh");

} // namespace

AnnouncementProvider::AnnouncementProvider(QNetworkAccessManager& network, AppLifecycle& lifecycle,
                                           std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent)
    , _network(network)
    , _poll(lifecycle, pollInterval,
            [this] { fireAndForget(refresh(), kAnnouncementRefreshTask); }) {}

AnnouncementProvider::~AnnouncementProvider() = default;

std::optional<Announcement> AnnouncementProvider::top() const {
    if (_items.isEmpty()) {
        return std::nullopt;
    }
    return _items.first();
}

void AnnouncementProvider::attachAccount(AccountProvider& account) {
    _account = &account;
    // A fetch or dismissal in flight holds its own reference to the previous service, so replacing
    // the member does not pull it away.
    _service = std::make_shared<AnnouncementService>(account, _network);
    switch (_poll.follow(account.session().has_value())) {
    case AccountPoll::Edge::signedIn:
        fireAndForget(refresh(), kAnnouncementRefreshTask);
        break;
    case AccountPoll::Edge::signedOut:
        _setItems({});
        break;
    case AccountPoll::Edge::none:
        break;
    }
}

QCoro::Task<> AnnouncementProvider::refresh() {
    QPointer self(this);
    if (!_service || !_account || !_account->session()) {
        co_return;
    }
    const std::shared_ptr<AnnouncementService> service = _service;
    const quint64 generation = _poll.generation();
    QList<Announcement> items;
    try {
        items = co_await service->fetch(_languageCode);
    } catch (...) {
        co_return;
    }
    // The object may have been destroyed during the fetch, so self is tested before any member is
    // read.
    if (!self || self->_poll.generation() != generation) {
        co_return;
    }
    self->_setItems(std::move(items));
}

void AnnouncementProvider::setLanguage(const QString& code) {
    if (code.isEmpty() || code == _languageCode) {
        return;
    }
    // While signed out the refresh below ends at once, and the code kept here is used by the next
    // fetch.
    _languageCode = code;
    fireAndForget(refresh(), kAnnouncementRefreshTask);
}

QCoro::Task<> AnnouncementProvider::dismiss(QString id) {
    QPointer self(this);
    QList<Announcement> kept = _items;
    kept.removeIf([&id](const Announcement& entry) { return entry.id == id; });
    // Listeners of changed run inside this call and may destroy the object, hence the test of self
    // before _service is read.
    _setItems(std::move(kept));
    if (!self || !_service) {
        co_return;
    }
    const std::shared_ptr<AnnouncementService> service = _service;
    try {
        co_await service->dismiss(std::move(id));
    } catch (...) {
        // The entry stays hidden until a refresh brings it back.
    }
}

void AnnouncementProvider::dispose() {
    _poll.stop();
}

void AnnouncementProvider::_setItems(QList<Announcement> items) {
    _items = std::move(items);
    emit changed();
}
