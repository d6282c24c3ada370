/*
 * Passes a link to the system only when its scheme is allowed, and answers false both for a
 * refusal and for a failed hand-over, with a separate log text for each.
 */
#include "platform/desktop_url_opener.h"

#include "core/tagged_log.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace {
const TaggedLog openerLog{u"[url_opener] "_s};
} // namespace

DesktopUrlOpener::DesktopUrlOpener(QStringList ownSchemes)
    : _ownSchemes(std::move(ownSchemes)) {}

bool DesktopUrlOpener::open(const QUrl& url) {
    if (!isAllowed(url, _ownSchemes)) {
        // The scheme alone: the rest of a refused link may carry anything.
        openerLog.line(u"refused a link of scheme \"%1\""_s, url.scheme());
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        openerLog.line(u"the system could not open a link of scheme \"%1\""_s, url.scheme());
        return false;
    }
    // The system took the request; whether the other program showed the link is not known here.
    return true;
}
