/*
 * Reads and deletes the plain session file; one that cannot be opened or parsed reads as no
 * session. Both operations get the file name from path(), so even a read or a removal creates the
 * folder when it is missing.
 */
#include "services/account/session_file_store.h"

#include "core/json_read.h"
#include "core/time_text.h"
#include "platform/app_paths.h"

#include <QDir>
#include <QFile>

QString SessionFileStore::path() {
    const QString folder = AppPaths::current().applicationSupport;
    QDir().mkpath(folder);
    return AppPaths::join(folder, {QStringLiteral("session.json")});
}

std::optional<SessionFileStore::Contents> SessionFileStore::read() {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    try {
        const json_read::Json json = json_read::parse(file.readAll());
        if (!json.is_object()) {
            return std::nullopt;
        }
        const json_read::Json* access = json_read::member(json, "access");
        const json_read::Json* refresh = json_read::member(json, "refresh");
        // The pointers are tested before the types, since a null one must not be dereferenced.
        if (!access || !refresh || !access->is_string() || !refresh->is_string()) {
            return std::nullopt;
        }
        Contents contents{json_read::asString(*access), json_read::asString(*refresh), {}};
        if (const std::optional<QString> expires = json_read::optString(json, "expires")) {
            // Text that is no time leaves only the expiry empty, while an "expires" of another
            // type, such as a number, makes optString throw and the whole read give none.
            contents.expiresAt = parseIsoTime(*expires);
        }
        return contents;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SessionFileStore::remove() {
    QFile::remove(path());
}
