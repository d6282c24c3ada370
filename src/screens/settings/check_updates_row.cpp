/*
 * Shows the state of the update check in a settings row and carries out a press on it.
 * updateRowLook() turns the state into a subtitle and an end mark, and refresh() applies them.
 * activate() starts a check while no update is known and opens the download link once one is.
 */
#include "screens/settings/check_updates_row.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "services/account/account_provider.h"
#include "toolkit/icon_view.h"
#include "toolkit/spinner.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr int kUpdateSpinnerSize = 16;
constexpr qreal kUpdateSpinnerStroke = 2;

} // namespace

UpdateRowLook updateRowLook(UpdateCheckState state, const std::optional<UpdateInfo>& latest,
                            const AppLocalizations& t) {
    using End = UpdateRowLook::End;
    switch (state) {
    case UpdateCheckState::idle:
        // An update may be known although no check has just ended. Version 1.5.0 is then announced
        // as "v1.5.0" with the download mark, as in the available state.
        if (latest) {
            return {t.updateAvailableTitle(u"v"_s + latest->version), End::download};
        }
        return {};
    case UpdateCheckState::checking:
        return {QString(), End::spinner};
    case UpdateCheckState::upToDate:
        return {t.updateUpToDate(), End::none};
    case UpdateCheckState::available:
        return {t.updateAvailableTitle(u"v"_s + (latest ? latest->version : QString())),
                End::download};
    case UpdateCheckState::error:
        return {t.updateCheckFailed(), End::none};
    }
    return {};
}

// The update's own link wins. Otherwise the path is added to the origin: for "ru" it is
// "/ru/download", so the origin should not end in a slash.
QString updateDownloadLink(const UpdateInfo& update, const QString& webOrigin,
                           const QString& languageCode) {
    return !update.url.isEmpty() ? update.url : webOrigin + u'/' + languageCode + u"/download"_s;
}

CheckUpdatesRow::CheckUpdatesRow(QWidget* parent)
    : ListRow(QString(), parent) {
    setObjectName(u"settings-update"_s);
    setLeadingIcon(Icon(u"system_update"_s));
}

void CheckUpdatesRow::refresh(const UpdateProvider& update, const AppLocalizations& t) {
    setTitle(t.updateCheckTitle());
    const UpdateRowLook look = updateRowLook(update.state(), update.latest(), t);
    setSubtitle(look.subtitle);
    // The subtitle may change under the same mark, so it is set first. Keeping the widget lets a
    // running spinner turn on instead of starting again at each notification.
    if (look.end == _end) {
        return;
    }
    _end = look.end;
    if (look.end == UpdateRowLook::End::spinner) {
        auto* spinner = new Spinner(nullptr, kUpdateSpinnerSize, kUpdateSpinnerStroke);
        spinner->setObjectName(u"settings-update-spinner"_s);
        setTrailingWidget(spinner);
    } else if (look.end == UpdateRowLook::End::download) {
        auto* download = new IconView(Icon(u"download"_s, IconStyle::filled), 24);
        download->setObjectName(u"settings-update-download"_s);
        download->setColorRole(theme_color::primary);
        setTrailingWidget(download);
    } else {
        setTrailingWidget(nullptr);
    }
}

void CheckUpdatesRow::activate(UpdateProvider& update, const AccountProvider& account,
                               const QString& languageCode, UrlOpener& opener) {
    const std::optional<UpdateInfo>& latest = update.latest();
    if (!latest) {
        fireAndForget(update.checkNow(), u"UpdateProvider.checkNow"_s);
        return;
    }
    // Strict mode rejects a malformed link instead of repairing it. An empty origin leaves
    // "/ru/download", which is valid but relative, so it is not opened.
    const QUrl url(updateDownloadLink(*latest, account.webOrigin(), languageCode),
                   QUrl::StrictMode);
    // A link that cannot be read is ignored, and so is what the system does with a good one.
    if (url.isValid() && !url.isRelative()) {
        opener.open(url);
    }
}
