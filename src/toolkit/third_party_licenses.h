#pragma once

#include <QList>
#include <QString>

// One third-party component built into or relied on by the client, for the licences page.
struct ThirdPartyLicense {
    QString name;
    // Empty when the build did not know it.
    QString version;
    // SPDX-style short name ("LGPL-3.0-only", "OFL-1.1").
    QString license;
    // The full notice and licence text as the component ships it.
    QString text;
};

// The list compiled in at build time, in a fixed order.
const QList<ThirdPartyLicense>& thirdPartyLicenses();
