#pragma once

#include "services/brand/runtime_brand.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

class AccountProvider;
class BrandService;
class QNetworkAccessManager;
class SettingsStore;

// The brand the client shows: the built-in one, the cached brand of the last signed-in account
// from shortly after start, and while signed in the account's brand as the server tells it, cached
// after each change. After a sign-out it is the built-in brand again and the cache is gone.
//
// A BrandProvider serves the view tree below its parent object: see `nearest` and `brandOf`.
// Failures are printed with the prefix "brand: " and otherwise swallowed; the brand stays the last
// known one.
class BrandProvider : public QObject {
    Q_OBJECT

public:
    static inline const QString kCacheKey = QStringLiteral("runtime_brand_json");

    // The store and the network access manager must outlive this object.
    BrandProvider(SettingsStore& settings, QNetworkAccessManager& network,
                  QObject* parent = nullptr);
    ~BrandProvider() override;

    const RuntimeBrand& brand() const { return _brand; }
    bool isFetching() const { return _fetching; }

    // Takes the cached brand; only the first call does anything. An unreadable cache is removed.
    void hydrate();

    // Called by the root on every change of the account (which must outlive this object or be
    // attached anew). Signed out: the built-in brand, and the cache removed. Signed in with a
    // server address: fetches the brand again (see refresh).
    void attachAccount(AccountProvider& account);

    // Fetches the brand, one fetch at a time: a call while one runs does nothing. A brand that
    // differs is taken, notified and cached. An answer that arrives after a sign-out is dropped;
    // when somebody has signed in by then, that account's brand is fetched next. Never throws.
    QCoro::Task<> refresh();

    // The provider of the nearest object from `place` upwards (itself included) that has one as a
    // direct child or is served by one; null when none has.
    static BrandProvider* nearest(const QObject* place);
    // Serves the tree below `place` without being its child (the root container owns it).
    void serve(QObject* place);

signals:
    void changed();

private:
    static constexpr const char* kServesProperty = "tavrik.brandProvider";

    void _take(const RuntimeBrand& brand);
    void _writeCache(const RuntimeBrand& brand);
    void _clearCache();

    SettingsStore& _settings;
    QNetworkAccessManager& _network;
    RuntimeBrand _brand;
    std::shared_ptr<BrandService> _service;
    bool _hydrated = false;
    bool _fetching = false;
    // Moves on at every sign-out: a fetch started before it belongs to an account that has left.
    quint64 _generation = 0;
};

// The brand of the nearest BrandProvider above `place` (see BrandProvider::nearest), or the
// built-in brand when there is none. Callers rebuild on that provider's `changed()`.
RuntimeBrand brandOf(const QObject* place);
