/*
 * Reads the licence list from a JSON resource on first use and hands out that same parsed list
 * from then on.
 */
#include "toolkit/third_party_licenses.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

// at() throws when the key is missing and get() when its value is not a string, so one malformed
// entry fails the whole load.
QString textOf(const nlohmann::json& entry, const char* key) {
    return QString::fromStdString(entry.at(key).get<std::string>());
}

QList<ThirdPartyLicense> load() {
    QFile file(QStringLiteral(":/toolkit/licenses.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the licence list is not in the resources");
    }
    const QByteArray data = file.readAll();
    const nlohmann::json document = nlohmann::json::parse(data.begin(), data.end());
    QList<ThirdPartyLicense> result;
    for (const nlohmann::json& entry : document) {
        result.append({textOf(entry, "name"), textOf(entry, "version"), textOf(entry, "license"),
                       textOf(entry, "text")});
    }
    return result;
}

} // namespace

const QList<ThirdPartyLicense>& thirdPartyLicenses() {
    // Initialised once, even with several threads calling. If load() throws, the list stays
    // uninitialised and the next call tries again.
    static const QList<ThirdPartyLicense> list = load();
    return list;
}
