#pragma once

#include "services/update/update_provider.h"
#include "toolkit/list_row.h"

#include <optional>

class AccountProvider;
class AppLocalizations;
class UrlOpener;

// What the update row shows for the state of the last check: a subtitle (empty for none) and
// what sits at the row's end.
struct UpdateRowLook {
    enum class End { none, spinner, download };
    QString subtitle;
    End end = End::none;
};
UpdateRowLook updateRowLook(UpdateCheckState state, const std::optional<UpdateInfo>& latest,
                            const AppLocalizations& t);

// Where a known update is downloaded: its own address, else the web origin's download page in
// the interface language.
QString updateDownloadLink(const UpdateInfo& update, const QString& webOrigin,
                           const QString& languageCode);

// The update row of the settings: what the last check found, a spinner while one runs; a tap
// checks, or opens the download of an update that is known.
class CheckUpdatesRow : public ListRow {
    Q_OBJECT

public:
    explicit CheckUpdatesRow(QWidget* parent = nullptr);

    void refresh(const UpdateProvider& update, const AppLocalizations& t);
    // Checks, or opens the update's download page.
    void activate(UpdateProvider& update, const AccountProvider& account,
                  const QString& languageCode, UrlOpener& opener);

private:
    UpdateRowLook::End _end = UpdateRowLook::End::none;
};
