#pragma once

#include "core/json_read.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// "#00E676", "00e676" (opaque) or "ff00e676" (alpha first) as an ARGB colour; blanks around the
// text and one leading "#" are ignored. Any other text is none.
std::optional<QRgb> parseHexColor(const QString& text);

// The brand the client is shown under: the built-in one, or a partner's as the control plane tells
// a signed-in client. The accent colour is 32-bit ARGB.
struct RuntimeBrand {
    static inline const QString kDefaultName = QStringLiteral("Tavrik");
    // The built-in brand's green, the connected colour, until a partner's brand names its own.
    static inline constexpr QRgb kDefaultAccent = 0xFF00E676;
    // The build's support address.
    static QString defaultSupportEmail();

    QString name = kDefaultName;
    QRgb accent = kDefaultAccent;
    QString logoUrl;
    QString supportEmail = defaultSupportEmail();
    QString termsUrl;
    QString privacyUrl;
    QString noLogsUrl;
    QString refundUrl;
    QString abuseUrl;
    QString aupUrl;
    // Keys of the legal pages that the tenant's own domain hosts ("terms", "no_logs", ...).
    QStringList legalText;
    // The tenant's web domain and reseller code.
    QString domain;
    QString resellerCode;

    // Sold under a partner's brand.
    bool isPartner() const { return !resellerCode.isEmpty(); }

    // The link of a legal page ("terms", "privacy", "no_logs", "refund", "abuse", "aup"): the
    // explicit link when there is one, else "/<language>/legal/<key with "-" for "_">" on the
    // tenant's domain when the tenant hosts that page, else on `webOrigin`.
    QString legalUrl(const QString& key, const QString& webOrigin,
                     const QString& languageCode) const;

    // The answer of GET "/v1/me/branding": {"brand": {...}, "tenant": {...}}. Texts are trimmed and
    // an empty one takes the default; the accent is "primary_color", else "accent_color", else the
    // default. A member of another type fails the read (json_read::TypeError), but for entries of
    // "legal_text" that are not texts, which are skipped.
    static RuntimeBrand fromJson(const json_read::Json& answer);

    // The cached form written by toJson: texts as stored, missing ones defaulted, an "accent" that
    // is no integer (or no 32-bit colour) the default accent.
    static RuntimeBrand fromCache(const json_read::Json& cache);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const RuntimeBrand&, const RuntimeBrand&) = default;
};

size_t qHash(const RuntimeBrand& brand, size_t seed = 0);
