/*
 * Keeps the current brand and moves it between the settings store, the server and its listeners.
 * hydrate loads the cached brand, attachAccount reacts to sign-in and sign-out, and refresh
 * fetches and stores what changed. attachAccount and refresh share the service, the fetch flag and
 * the generation number, by which an answer from before a sign-out is recognised. Changes are
 * announced through _take, whose listeners may destroy this object.
 */
#include "services/brand_provider.h"

#include "platform/settings_store.h"
#include "services/account_provider.h"
#include "services/async/fire_and_forget.h"
#include "services/brand_service.h"
#include "services/client_log.h"
#include "services/failure_text.h"

#include <QPointer>

namespace {

const QString kRefreshTask = QStringLiteral("BrandProvider.refresh");

QString storeFailure(const char* action) {
    return QStringLiteral("settings store: ") + QLatin1String(action) + u' ' +
           BrandProvider::kCacheKey + QStringLiteral(" failed");
}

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
    // Set before the read, so an empty or unreadable cache also uses up the one attempt.
    _hydrated = true;
    const std::optional<QString> cached = _settings.getString(kCacheKey);
    if (!cached || cached->isEmpty()) {
        return;
    }
    RuntimeBrand brand;
    try {
        brand = RuntimeBrand::fromCache(json_read::parse(cached->toUtf8()));
    } catch (...) {
        printLine(QStringLiteral("brand: dropping unreadable cache: ") + currentFailureText());
        _clearCache();
        return;
    }
    if (brand != _brand) {
        _take(brand);
    }
}

void BrandProvider::attachAccount(AccountProvider& account) {
    if (!account.session()) {
        // Resetting the service does not stop a fetch in flight, which holds its own reference;
        // the new number makes refresh drop its answer.
        ++_generation;
        _service.reset();
        if (_brand != RuntimeBrand{}) {
            // Cleared before _take, since a receiver of its signal may destroy this object; no
            // member is touched afterwards.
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
    fireAndForget(refresh(), kRefreshTask);
}

QCoro::Task<> BrandProvider::refresh() {
    QPointer self(this);
    if (!_service || _fetching) {
        co_return;
    }
    _fetching = true;
    // Keeps the service alive during the wait, as a sign-out meanwhile resets the member.
    const std::shared_ptr<BrandService> service = _service;
    const quint64 generation = _generation;
    std::optional<RuntimeBrand> fetched;
    std::optional<QString> failure;
    try {
        fetched = co_await service->fetch();
    } catch (...) {
        // Only noted here: the fetch flag must be released first, and the failure of an account
        // that has left is not printed.
        failure = currentFailureText();
    }
    if (!self) {
        co_return;
    }
    // Released before the restart below, which would otherwise return at once on this flag.
    _fetching = false;
    if (_generation != generation) {
        // A service present now belongs to a later sign-in, whose own refresh did nothing because
        // this fetch was still running.
        if (_service) {
            fireAndForget(refresh(), kRefreshTask);
        }
        co_return;
    }
    if (failure) {
        printLine(QStringLiteral("brand: refresh failed, keeping last known: ") + *failure);
        co_return;
    }
    if (fetched && *fetched != _brand) {
        _take(*fetched);
        // `fetched` lives in the coroutine's frame, but the settings are reached through this
        // object, which a receiver of changed() may have destroyed.
        if (self) {
            _writeCache(*fetched);
        }
    }
}

void BrandProvider::_take(const RuntimeBrand& brand) {
    // Stored before the signal, so receivers that call brand() read the new value.
    _brand = brand;
    emit changed();
}

void BrandProvider::_writeCache(const RuntimeBrand& brand) {
    const QString text = QString::fromUtf8(json_read::toText(brand.toJson()));
    if (!_settings.setString(kCacheKey, text)) {
        printLine(QStringLiteral("brand: cache write failed: ") + storeFailure("write"));
    }
}

void BrandProvider::_clearCache() {
    if (!_settings.remove(kCacheKey)) {
        printLine(QStringLiteral("brand: cache clear failed: ") + storeFailure("remove"));
    }
}

BrandProvider* BrandProvider::nearest(const QObject* place) {
    // Looks at direct children of each ancestor only, so a provider deeper inside a sibling's
    // subtree is not found.
    for (const QObject* node = place; node; node = node->parent()) {
        if (auto* provider =
                node->findChild<BrandProvider*>(QString(), Qt::FindDirectChildrenOnly)) {
            return provider;
        }
    }
    return nullptr;
}

RuntimeBrand brandOf(const QObject* place) {
    const BrandProvider* provider = BrandProvider::nearest(place);
    return provider ? provider->brand() : RuntimeBrand{};
}
