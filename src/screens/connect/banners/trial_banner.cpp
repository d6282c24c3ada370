/*
 * Offers a trial account its next step, and an account whose trial has lapsed a promo code or
 * payment. Account changes run refresh, which derives the strip from the account's data and from
 * the banner's _telegram, _busy and _emailSent. Clicks start static coroutines that hold the
 * banner by QPointer, since it may be destroyed while they wait. The status, link and e-mail
 * requests also note the _showing they began in, so a late result leaves the state of a newer
 * showing alone. The promo dialog runs its own request and closes itself on success.
 */
#include "screens/connect/banners/trial_banner.h"

#include "core/async/fire_and_forget.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "screens/connect/banners/billing_strip.h"
#include "services/account/account_provider.h"
#include "services/account/control_plane_errors.h"
#include "toolkit/busy_button.h"
#include "toolkit/dialog.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "util/day_count.h"
#include "widgets/billing_handoff.h"
#include "widgets/redeem_errors.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog bannerLog{u"[trial_banner] "_s};

constexpr qint64 kHoursInDay = 24;
constexpr int kApplySpinnerSize = 16;
constexpr qreal kApplySpinnerStroke = 2;

// The messaging app's link as the control plane gives it: its web address or its own scheme.
bool isTelegramLink(const QUrl& link) {
    if (!link.isValid()) {
        return false;
    }
    const QString scheme = link.scheme().toLower();
    return (scheme == u"https"_s && !link.host().isEmpty()) || scheme == u"tg"_s;
}

// The promo-code dialog of the trial-ended strip: closes on success with the message shown by
// the banner; a refusal stays in the dialog under the field.
class PromoDialog : public Dialog {
public:
    // The localizations serve only to set the texts here and are not kept; _run looks them up
    // again after its request. The account is kept by reference and must outlive the dialog.
    PromoDialog(AccountProvider& account, const AppLocalizations& t)
        : _account(account) {
        setObjectName(u"trial-promo-dialog"_s);
        setTitle(t.trialPromoDialogTitle());
        setClosesOnScrimTap(true);
        _field = new TextField(t.trialPromoHint());
        _field->setObjectName(u"trial-promo-field"_s);
        setContent(_field);
        _cancel = addButton(t.cancel(), ButtonStyle::text, u"trial-promo-cancel"_s);
        _apply = new BusyButton(t.trialPromoApply());
        _apply->setSpinnerSize(kApplySpinnerSize, kApplySpinnerStroke);
        addButton(_apply, ButtonStyle::filled, u"trial-promo-apply"_s);
        setInitialFocus(_field);
        connect(_cancel, &QPushButton::clicked, this, [this] { pop(); });
        connect(_apply, &QPushButton::clicked, this, [this] { _startApply(); });
        // Enter in the field takes the same way as the button, so the _busy test in _startApply
        // covers both.
        connect(_field, &TextField::returnPressed, this, [this] { _startApply(); });
    }

private:
    // A QCoro task runs at once up to its first wait, so _run has set _busy before a second click
    // or Enter can arrive, and a code is not sent twice.
    void _startApply() {
        if (_busy) {
            return;
        }
        fireAndForget(_run(QPointer<PromoDialog>(this), _account),
                      u"AccountProvider.redeemPromo"_s);
    }

    // Keeps the flag and the three controls in step; changing one of them alone would let the
    // dialog look idle during a request, or stuck after it.
    void _setBusy(bool busy) {
        _busy = busy;
        _field->setEnabled(!busy);
        _cancel->setEnabled(!busy);
        _apply->setBusy(busy);
    }

    // The account is passed beside the dialog's pointer so that it can still be used after the
    // wait, when the dialog may be gone.
    static QCoro::Task<> _run(QPointer<PromoDialog> self, AccountProvider& account) {
        const QString code = self->_field->text().trimmed();
        // Blank input sends nothing and leaves the dialog as it is, including an error already
        // shown under the field.
        if (code.isEmpty()) {
            co_return;
        }
        self->_setBusy(true);
        self->_field->setErrorText(QString());
        std::optional<PromoRedemption> redemption;
        // The refusal's code; empty for a failure of another kind.
        QString refusal;
        try {
            redemption = co_await account.redeemPromo(code);
            // Started before the dialog's pointer is tested: the code has been redeemed, so the
            // account is read again even if the dialog was closed meanwhile. Neither read is
            // waited for.
            fireAndForget(account.refreshMe(), u"AccountProvider.refreshMe"_s);
            fireAndForget(account.refreshConfig(), u"AccountProvider.refreshConfig"_s);
        } catch (const ApiException& error) {
            refusal = error.message();
        } catch (const std::exception& error) {
            bannerLog.line(u"promo failed: "_s + QString::fromUtf8(error.what()));
        }
        if (!self) {
            co_return;
        }
        const AppLocalizations* t = AppLocalizations::of(self);
        if (!t) {
            co_return;
        }
        if (redemption) {
            // A benefit of 30 days gives the text with the number; 0 gives the generic one.
            const QString text = redemption->benefitDays >= 1
                                     ? t->promoSuccessDays(int(redemption->benefitDays))
                                     : t->promoSuccessGeneric();
            // Looked up before pop, because the search starts from the dialog, which pop closes.
            MessageHost* host = MessageHost::of(self);
            self->pop();
            if (host) {
                host->showMessage(text);
            }
            co_return;
        }
        // Must come before setFocus below: the field is disabled while busy, and a disabled widget
        // cannot take the focus.
        self->_setBusy(false);
        self->_field->setErrorText(promoErrorText(*t, refusal));
        // Heard with the field, as its description, and typed again there.
        self->_field->lineEdit()->setFocus(Qt::OtherFocusReason);
    }

    AccountProvider& _account;
    TextField* _field;
    QPushButton* _cancel;
    BusyButton* _apply;
    bool _busy = false;
};

} // namespace

// Account data that is missing or signed out shows nothing. A running trial is tested before
// lapsed access, and a subscription suppresses only the ended form, not the trial one.
TrialBanner::Form TrialBanner::formFor(const std::optional<MeResponse>& me, bool signedIn,
                                       bool hasSubscription) {
    if (!me || !signedIn) {
        return Form::none;
    }
    if (me->isTrial) {
        return Form::trial;
    }
    if (me->accessLapsed() && !hasSubscription) {
        return Form::ended;
    }
    return Form::none;
}

// A status that is not known yet skips the linking step. With an unverified address the strip
// therefore starts on verify, moves to telegram once the status says linking is available and not
// done, and returns to verify after linking. Without an address it goes on to pay.
TrialBanner::Step TrialBanner::stepFor(const MeResponse& me,
                                       const std::optional<TelegramLinkStatus>& telegram) {
    if (telegram && telegram->available && !telegram->linked) {
        return Step::telegram;
    }
    if (!me.emailVerified && !me.email.isEmpty()) {
        return Step::verify;
    }
    return Step::pay;
}

// All three buttons are made once and refresh picks which are visible. The account and the URL
// opener are kept by reference and must outlive the banner.
TrialBanner::TrialBanner(AccountProvider& account, UrlOpener& urlOpener, QWidget* parent)
    : BannerFrame(parent)
    , _account(account)
    , _urlOpener(urlOpener) {
    setObjectName(u"trial-banner"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _strip = new BillingStrip(u"trial-banner"_s, this);
    outer->addWidget(_strip);
    _step = _strip->addButton(u"trial-banner-step"_s);
    _promo = _strip->addButton(u"trial-banner-promo"_s);
    _pay = _strip->addButton(u"trial-banner-pay"_s);
    connect(_step, &QPushButton::clicked, this, &TrialBanner::_runStep);
    connect(_promo, &QPushButton::clicked, this, [this] {
        fireAndForget(_enterPromo(QPointer<TrialBanner>(this)), u"TrialBanner.enterPromo"_s);
    });
    connect(_pay, &QPushButton::clicked, this, &TrialBanner::_openBilling);
    // A tap on the strip itself leads to billing whatever the step button offers at the time.
    connect(_strip, &BillingStrip::tapped, this, &TrialBanner::_openBilling);
    connect(&_account, &AccountProvider::changed, this, &TrialBanner::refresh);
    followWindow();
}

bool TrialBanner::event(QEvent* event) {
    switch (event->type()) {
    // Three other causes are ruled out. A spontaneous event comes from the window system, as when
    // the window is minimised. If isHidden() is true, the banner itself was hidden explicitly, as
    // when refresh finds nothing to show. If the parent is not explicitly hidden, the cause lies
    // further up the tree.
    case QEvent::Hide:
        // Hidden by its holder while showing something: the user closed it. What it held then
        // belongs to that showing only.
        if (!event->spontaneous() && !isHidden() && parentWidget() && parentWidget()->isHidden()) {
            _closed = true;
        }
        break;
    case QEvent::Show:
        // True on the first showing and on the first one after a close. Any other return, such as
        // restoring the window, keeps the status and the request flags.
        if (!_telegramAsked || _closed) {
            _startAfresh();
        }
        break;
    default:
        break;
    }
    return BannerFrame::event(event);
}

void TrialBanner::_startAfresh() {
    // Operations of an earlier showing still running finish without touching this one.
    ++_showing;
    _closed = false;
    _telegramAsked = true;
    // Until the new status arrives, stepFor treats it as unknown and the strip offers verify or
    // pay.
    _telegram.reset();
    // Has to be cleared here: a request of the earlier showing no longer matches _showing and so
    // will not clear it itself.
    _busy = false;
    _emailSent = false;
    // Must follow the increment above, because _loadTelegram notes the number of the showing as
    // soon as it is called.
    fireAndForget(_loadTelegram(QPointer<TrialBanner>(this)), u"AccountProvider.telegramStatus"_s);
}

void TrialBanner::refresh() {
    const std::optional<MeResponse>& me = _account.me();
    const Form form = formFor(me, _account.signedIn(), _account.subscription().has_value());
    if (form == Form::none) {
        setShown(false);
        return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    _step->setVisible(form == Form::trial);
    _promo->setVisible(form == Form::ended);
    _pay->setVisible(form == Form::ended);
    if (form == Form::trial) {
        _strip->setLook(BillingStrip::Tone::ending, Icon(u"hourglass_top"_s, IconStyle::filled));
        // Here me holds a value, since formFor gives none without one.
        const Step step = stepFor(*me, _telegram);
        if (t) {
            const qint64 hours = me->trialHoursLeft;
            // Hours are named only from 1 to 23: 5 hours left gives the hours text, while 30 or 0
            // falls back to the count of days.
            const QString title = hours >= 1 && hours < kHoursInDay
                                      ? t->trialBannerHoursLeft(int(hours))
                                      : t->trialBannerDaysLeft(shownDayCount(me->trialDaysLeft));
            std::optional<QString> body;
            if (step != Step::pay) {
                body = _emailSent ? t->trialVerifyEmailSent() : t->trialAttachTelegramBody();
            }
            _strip->setTexts(title, body);
            const QString label = step == Step::telegram ? t->trialBannerAttachTelegram()
                                  : step == Step::verify ? t->trialVerifyEmailCta()
                                                         : t->trialBannerPay();
            _step->setText(label);
            _step->setAccessibleName(label);
        }
        // Paying is possible even during a request. The other steps wait for it to end, and verify
        // also stays disabled once the e-mail is sent, so it is not asked for again in the same
        // showing.
        _step->setEnabled(step == Step::pay || (!_busy && !(step == Step::verify && _emailSent)));
    } else {
        _strip->setLook(BillingStrip::Tone::ended, Icon(u"lock_clock"_s, IconStyle::filled));
        if (t) {
            _strip->setTexts(t->trialEndedTitle(), t->trialEndedBody());
            _promo->setText(t->trialPromoButton());
            _promo->setAccessibleName(t->trialPromoButton());
            _pay->setText(t->trialBannerPay());
            _pay->setAccessibleName(t->trialBannerPay());
        }
    }
    setShown(true);
}

// The step is worked out again at the click from the same data that refresh uses for the label, so
// no chosen step has to be stored and kept up to date.
void TrialBanner::_runStep() {
    const std::optional<MeResponse>& me = _account.me();
    if (!me) {
        return;
    }
    switch (stepFor(*me, _telegram)) {
    case Step::telegram:
        fireAndForget(_attachTelegram(QPointer<TrialBanner>(this)),
                      u"AccountProvider.createTelegramLink"_s);
        break;
    case Step::verify:
        fireAndForget(_verifyEmail(QPointer<TrialBanner>(this)),
                      u"AccountProvider.resendVerification"_s);
        break;
    case Step::pay:
        _openBilling();
        break;
    }
}

void TrialBanner::_openBilling() {
    fireAndForget(openBillingHandoff(this, billing_return::kSubscription), u"openBillingHandoff"_s);
}

void TrialBanner::_showMessage(const QString& text) {
    // Without a host the message is dropped.
    if (MessageHost* host = MessageHost::of(this)) {
        host->showMessage(text);
    }
}

QCoro::Task<> TrialBanner::_loadTelegram(QPointer<TrialBanner> self) {
    // Taken before the wait, as self may be null after it; the number tells later whether this is
    // still the same showing.
    AccountProvider& account = self->_account;
    const int showing = self->_showing;
    std::optional<TelegramLinkStatus> status;
    try {
        status = co_await account.telegramStatus();
    } catch (const std::exception& error) {
        bannerLog.line(u"messaging-app status not read: "_s + QString::fromUtf8(error.what()));
    }
    if (!self || self->_showing != showing) {
        co_return;
    }
    // A failed read stores an empty status over an earlier one, which takes the linking step off
    // the strip.
    self->_telegram = status;
    self->refresh();
}

QCoro::Task<> TrialBanner::_attachTelegram(QPointer<TrialBanner> self) {
    if (self->_busy) {
        co_return;
    }
    // Set before the wait and followed by a refresh, so the step button is disabled for as long as
    // the request runs.
    self->_busy = true;
    self->refresh();
    AccountProvider& account = self->_account;
    const int showing = self->_showing;
    // Captures self by reference, which holds across the waits because both live in the
    // coroutine's frame; it therefore sees the pointer turn null when the banner is destroyed.
    const auto sameShowing = [&self, showing] { return self && self->_showing == showing; };
    try {
        const QUrl link = co_await account.createTelegramLink();
        if (!self) {
            co_return;
        }
        // The link comes from the server: only the messaging app's own addresses leave the client,
        // and a refused one is neither opened nor copied.
        const bool allowed = isTelegramLink(link);
        const bool opened = allowed && self->_urlOpener.open(link);
        const AppLocalizations* t = AppLocalizations::of(self);
        if (!allowed) {
            bannerLog.line(u"messaging-app link refused: not its address"_s);
            if (t) {
                self->_showMessage(t->trialTelegramLinkRefused());
            }
        } else if (!opened) {
            // If the link cannot be opened, it goes to the clipboard, even when there are no
            // localizations to tell the user so.
            const QString text = link.toString();
            QGuiApplication::clipboard()->setText(text);
            if (t) {
                self->_showMessage(t->couldNotOpenBrowser(text));
            }
        }
        // By then the user may have linked the account in the messaging app.
        auto* recheck = new QTimer(self);
        // The timer is a child of the banner, so a pending recheck ends with it.
        recheck->setObjectName(u"trial-telegram-recheck"_s);
        recheck->setSingleShot(true);
        connect(recheck, &QTimer::timeout, self, [self, recheck] {
            // The timer is still emitting its signal here, so it is deleted later, from the event
            // loop. Without this, each link request would leave a spent timer under the banner.
            recheck->deleteLater();
            // The lambda captures nothing and takes the banner as a parameter: parameters are
            // copied into the coroutine's frame, while captures would die with the temporary
            // lambda at the first wait.
            fireAndForget(
                [](QPointer<TrialBanner> banner) -> QCoro::Task<> {
                    co_await banner->_account.refreshMe();
                    if (banner) {
                        // Notes the showing current at this moment, so a recheck begun in an
                        // earlier showing updates the one now on screen.
                        co_await _loadTelegram(banner);
                    }
                }(self),
                u"TrialBanner.recheckTelegram"_s);
        });
        recheck->start(kTelegramRecheck);
    } catch (const std::exception& error) {
        bannerLog.line(u"messaging-app link failed: "_s + QString::fromUtf8(error.what()));
        if (sameShowing()) {
            if (const AppLocalizations* t = AppLocalizations::of(self)) {
                self->_showMessage(t->promoErrorGeneric());
            }
        }
    }
    // Reached after success and failure alike. In another showing _busy may belong to a newer
    // request, so it is left alone.
    if (sameShowing()) {
        self->_busy = false;
        self->refresh();
    }
}

QCoro::Task<> TrialBanner::_verifyEmail(QPointer<TrialBanner> self) {
    const std::optional<MeResponse>& me = self->_account.me();
    // Copied, because the account's data may be replaced while the request runs.
    const QString address = me ? me->email : QString();
    if (address.isEmpty() || self->_busy) {
        co_return;
    }
    self->_busy = true;
    self->refresh();
    AccountProvider& account = self->_account;
    const int showing = self->_showing;
    const auto sameShowing = [&self, showing] { return self && self->_showing == showing; };
    try {
        co_await account.resendVerification(address);
        if (sameShowing()) {
            // Set before the refresh at the end, which then changes the body text and keeps the
            // button disabled.
            self->_emailSent = true;
        }
    } catch (const std::exception& error) {
        bannerLog.line(u"verification e-mail failed: "_s + QString::fromUtf8(error.what()));
        if (sameShowing()) {
            if (const AppLocalizations* t = AppLocalizations::of(self)) {
                self->_showMessage(t->promoErrorGeneric());
            }
        }
    }
    if (sameShowing()) {
        self->_busy = false;
        self->refresh();
    }
}

QCoro::Task<> TrialBanner::_enterPromo(QPointer<TrialBanner> self) {
    Navigator* navigator = Navigator::of(self);
    const AppLocalizations* t = AppLocalizations::of(self);
    if (!navigator || !t) {
        co_return;
    }
    // The dialog is given the account and not the banner, so its request can finish even if the
    // banner is destroyed meanwhile.
    co_await navigator->push(new PromoDialog(self->_account, *t));
}
