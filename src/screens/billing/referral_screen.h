#pragma once

#include "services/account/records/referral_records.h"
#include "toolkit/page.h"

class AccountProvider;
class AppLocalizations;
class IconButton;
class PendingLoadView;
class QLabel;
class QPushButton;
class QrCodeView;
class TavrikTheme;

// The account's personal invite link, as text and as a QR code, with buttons that copy the link
// or the bare code; the bar's statistics action opens the invite statistics. It loads the
// referral record once when opened, and again on a pull or a retry.
class ReferralScreen : public Page {
    Q_OBJECT

public:
    static constexpr int kQrSize = 168;

    // The sign-up page of the web origin in `language`, carrying `code`. The code is
    // percent-encoded, so a server's code can never change where the link leads; the codes the
    // service issues are unchanged by it.
    static QString inviteLink(const QString& webOrigin, const QString& language,
                              const QString& code);

    explicit ReferralScreen(AccountProvider& account, QWidget* parent = nullptr);

    PendingLoadView* loadView() const { return _load; }
    // The link of the loaded code; empty before it loaded.
    QString shownLink() const;

private:
    bool _show(const ReferralsInfo& info);
    void _applyTexts(const AppLocalizations& t);
    void _applyTheme(const TavrikTheme& theme);
    void _copy(const QString& text);

    AccountProvider& _account;
    IconButton* _stats;
    PendingLoadView* _load;
    QLabel* _howItWorks;
    QrCodeView* _qr;
    QLabel* _link;
    QPushButton* _copyLink;
    QPushButton* _copyCode;
    QString _code;
};
