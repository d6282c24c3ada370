/*
 * Supplies the brand of the signed-in account, first from a cached copy and then from the server.
 * hydrate reads the cache once, attachAccount creates or drops the service, and refresh applies
 * and caches a brand that differs. _fetching holds refresh to one request at a time, while
 * _generation, raised whenever attachAccount finds no session, exposes answers from an earlier
 * one. nearest and serve let an object in the tree find the provider in charge of it.
 */
#include "services/brand/brand_provider.h"

#include "core/async/fire_and_forget.h"
#include "core/failure_text.h"
#include "core/tagged_log.h"
#include "platform/settings_store.h"
#include "services/account/account_provider.h"
#include "services/brand/brand_service.h"

#include <QPointer>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog brandLog(u"brand: "_s, TaggedLog::Output::printOnly);

const QString kBrandRefreshTask = QStringLiteral("BrandProvider.refresh");

} // namespace

BrandProvider::BrandProvider(SettingsStore& settings, QNetworkAccessManager& network,
                             QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _network(network) {}

BrandProvider::~BrandProvider() = default;

void BrandProvider::hydrate() {
    if (_hydrated) {
        return;
    }
    _hydrated = true;
    const std::optional<QString> cached = _settings.getString(kCacheKey);
    if (!cached || cached->isEmpty()) {
        return;
    }
    RuntimeBrand brand;
    try {
        brand = RuntimeBrand::fromCache(json_read::parse(cached->toUtf8()));
    } catch (...) {
        brandLog.line(u"dropping unreadable cache: %1"_s, currentFailureText());
        // Removing the text keeps the next start from failing on it again.
        _clearCache();
        return;
    }
    if (brand != _brand) {
        _take(brand);
    }
}

void BrandProvider::attachAccount(AccountProvider& account) {
    if (!account.session()) {
        // A fetch still running compares this number when it resumes and discards its answer.
        ++_generation;
        _service.reset();
        // Repeated calls while signed out find the default brand already set and send no signal.
        if (_brand != RuntimeBrand{}) {
            _clearCache();
            _take(RuntimeBrand{});
        }
        return;
    }
    if (account.serverUrl().value_or(QString()).trimmed().isEmpty()) {
        return;
    }
    if (!_service) {
        _service = std::make_shared<BrandService>(account, _network);
    }
    fireAndForget(refresh(), kBrandRefreshTask);
}

QCoro::Task<> BrandProvider::refresh() {
    QPointer self(this);
    if (!_service || _fetching) {
        co_return;
    }
    _fetching = true;
    // The local reference keeps the service alive if a sign-out resets the member during the
    // fetch.
    const std::shared_ptr<BrandService> service = _service;
    const quint64 generation = _generation;
    std::optional<RuntimeBrand> fetched;
    std::optional<QString> failure;
    try {
        fetched = co_await service->fetch();
    } catch (...) {
        failure = currentFailureText();
    }
    if (!self) {
        co_return;
    }
    // Reset ahead of the exits below and of the restart, which would otherwise end at once on the
    // flag.
    _fetching = false;
    if (_generation != generation) {
        // A service present now belongs to a new sign-in, whose own refresh was turned away by
        // _fetching, so it is made up for here.
        if (_service) {
            fireAndForget(refresh(), kBrandRefreshTask);
        }
        co_return;
    }
    if (failure) {
        brandLog.line(u"refresh failed, keeping last known: %1"_s, *failure);
        co_return;
    }
    if (fetched && *fetched != _brand) {
        _take(*fetched);
        // Listeners run inside _take and may destroy this object, so self is tested again before
        // the write.
        if (self) {
            _writeCache(*fetched);
        }
    }
}

void BrandProvider::_take(const RuntimeBrand& brand) {
    _brand = brand;
    emit changed();
}

void BrandProvider::_writeCache(const RuntimeBrand& brand) {
    const QString text = QString::fromUtf8(json_read::toText(brand.toJson()));
    logFailedWrite(_settings.setString(kCacheKey, text), kCacheKey, brandLog, SettingsOp::write,
                   u"cache write failed: "_s);
}

void BrandProvider::_clearCache() {
    logFailedWrite(_settings.remove(kCacheKey), kCacheKey, brandLog, SettingsOp::remove,
                   u"cache clear failed: "_s);
}

BrandProvider* BrandProvider::nearest(const QObject* place) {
    // Climbs from the place to its topmost parent. At each level a provider that is a direct child
    // comes before the mark left by serve, and the first level with either ends the search, even
    // if the mark yields null.
    for (const QObject* node = place; node; node = node->parent()) {
        if (auto* provider =
                node->findChild<BrandProvider*>(QString(), Qt::FindDirectChildrenOnly)) {
            return provider;
        }
        const QVariant served = node->property(kServesProperty);
        if (served.isValid()) {
            return qobject_cast<BrandProvider*>(served.value<QObject*>());
        }
    }
    return nullptr;
}

void BrandProvider::serve(QObject* place) {
    place->setProperty(kServesProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

RuntimeBrand brandOf(const QObject* place) {
    const BrandProvider* provider = BrandProvider::nearest(place);
    // Without a provider the default brand is returned, so callers need no null test.
    return provider ? provider->brand() : RuntimeBrand{};
}
