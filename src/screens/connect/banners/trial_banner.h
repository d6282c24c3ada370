#pragma once

#include "services/account/records/account_link_records.h"
#include "services/account/records/me_response.h"

#include "screens/connect/banners/banner_frame.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AccountProvider;
class BillingStrip;
class QPushButton;
class UrlOpener;

// A strip over the connect screen while the account is on trial: the time left and exactly one
// next step, linking the messaging app, confirming the e-mail address (either lengthens the
// trial) or paying. Once the trial is over and the account has neither a paid plan nor a
// subscription, a trial-ended strip offers a promo code and payment instead. Paying opens the
// billing pages (see openBillingHandoff). It follows the account; the messaging-app status is
// read once when the banner first shows, and again after each link request. Once closed and shown
// again it starts afresh: the status is read anew and nothing of the earlier requests remains.
class TrialBanner : public BannerFrame {
    Q_OBJECT

public:
    enum class Form { none, trial, ended };
    enum class Step { telegram, verify, pay };
    // Which strip the account shows.
    static Form formFor(const std::optional<MeResponse>& me, bool signedIn, bool hasSubscription);
    // The trial strip's one step: the messaging app while it can be linked, else confirming a
    // known, unconfirmed address, else paying.
    static Step stepFor(const MeResponse& me, const std::optional<TelegramLinkStatus>& telegram);

    // How long after a messaging-app link was asked for the account is read again, by when the
    // user may have finished linking it.
    static constexpr std::chrono::seconds kTelegramRecheck{12};

    TrialBanner(AccountProvider& account, UrlOpener& urlOpener, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void refresh() override;

private:
    static QCoro::Task<> _loadTelegram(QPointer<TrialBanner> self);
    static QCoro::Task<> _attachTelegram(QPointer<TrialBanner> self);
    static QCoro::Task<> _verifyEmail(QPointer<TrialBanner> self);
    static QCoro::Task<> _enterPromo(QPointer<TrialBanner> self);
    void _startAfresh();
    void _runStep();
    void _openBilling();
    void _showMessage(const QString& text);

    AccountProvider& _account;
    UrlOpener& _urlOpener;
    BillingStrip* _strip;
    QPushButton* _step;
    QPushButton* _promo;
    QPushButton* _pay;
    std::optional<TelegramLinkStatus> _telegram;
    bool _telegramAsked = false;
    // Counts the showings since the banner was made; the user closing it ends one.
    int _showing = 0;
    bool _closed = false;
    bool _busy = false;
    bool _emailSent = false;
};
