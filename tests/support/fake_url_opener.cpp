/*
 * Records every request, then hands over allowed links unless systemFails.
 */
#include "support/fake_url_opener.h"

bool FakeUrlOpener::open(const QUrl& url) {
    requested.append(url);
    if (!isAllowed(url) || systemFails) {
        return false;
    }
    opened.append(url);
    return true;
}
