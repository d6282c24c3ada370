#include "services/support/support_provider.h"

#include "core/async/fire_and_forget.h"
#include "services/account/account_provider.h"
#include "services/support/support_service.h"

SupportProvider::SupportProvider(QNetworkAccessManager& network, AppLifecycle& lifecycle,
                                 std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent)
    , _network(network)
    , _poll(lifecycle, pollInterval,
            [this] { fireAndForget(refresh(), QStringLiteral("SupportProvider.refresh")); }) {}

SupportProvider::~SupportProvider() = default;

void SupportProvider::attachAccount(AccountProvider& account) {
    _account = &account;
    _service = std::make_shared<SupportService>(account, _network);
    switch (_poll.follow(account.session().has_value())) {
    case AccountPoll::Edge::signedIn:
        fireAndForget(refresh(), QStringLiteral("SupportProvider.refresh"));
        break;
    case AccountPoll::Edge::signedOut:
        _setUnreadCount(0);
        break;
    case AccountPoll::Edge::none:
        break;
    }
}

QCoro::Task<> SupportProvider::refresh() {
    QPointer self(this);
    if (!_service || !_account || !_account->session()) {
        co_return;
    }
    // The service stays alive for its request even when a newer one replaces it meanwhile.
    const std::shared_ptr<SupportService> service = _service;
    const quint64 generation = _poll.generation();
    qint64 count = 0;
    try {
        count = co_await service->getUnreadCount();
    } catch (...) {
        co_return;
    }
    if (!self || self->_poll.generation() != generation) {
        co_return;
    }
    self->_setUnreadCount(count);
}

void SupportProvider::dispose() {
    _poll.stop();
}

void SupportProvider::_setUnreadCount(qint64 count) {
    if (count == _unreadCount) {
        return;
    }
    _unreadCount = count;
    emit changed();
}
