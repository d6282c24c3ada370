#pragma once

#include <QString>

// The process-wide identity of the client on the wire: platform tag, version and the
// "User-Agent" text "tavrik-<platform>/<version>". Fixed once at start-up by `init`; read by every
// request and by the screens that show the version.
class UserAgent {
public:
    // Takes the build's version string and the host's platform tag. The values never change
    // afterwards; a read before `init` initialises them the same way.
    static void init();

    static QString platformTag();
    static QString version();
    static QString text();

    // "0.3.4+2edea1d" gives "0.3.4"; a text without "+" is taken whole; "0.0.0" when nothing
    // precedes the first "+".
    static QString versionOf(const QString& buildVersion);
};
