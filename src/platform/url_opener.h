#pragma once

#include <QStringList>
#include <QUrl>

// Hands links to the system's handler (the browser, the mail program, the messaging app). Only
// web, mail and the service's own schemes leave the client: a link that came from a server could
// otherwise name a local file or a script.
class UrlOpener {
public:
    // The service's own link schemes and the messaging app's.
    static inline const QStringList kOwnSchemes{
        QStringLiteral("tavrik"), QStringLiteral("tavrik-login"), QStringLiteral("tavrik-handoff"),
        QStringLiteral("tg")};

    virtual ~UrlOpener() = default;

    // True when the link was handed over; false when it was refused or the system failed.
    virtual bool open(const QUrl& url) = 0;

    // http and https (with a host), mailto, and `ownSchemes`.
    static bool isAllowed(const QUrl& url, const QStringList& ownSchemes = kOwnSchemes);
};
