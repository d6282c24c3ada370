/*
 * Sends a typed code to the account service and shows how the try ended under the field. The
 * button and the Enter key both run the same coroutine, which locks the field, waits for the
 * answer, stores the result in members and then has the outcome line drawn from them. Because the
 * result is stored as state and not as finished text, a language change can write the line again
 * at any time. The constructor leaves the texts empty, so retranslate must run to fill them.
 */
#include "screens/billing/promo_code_card.h"

#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/control_plane_errors.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/announcer.h"
#include "toolkit/busy_button.h"
#include "toolkit/form_focus.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"
#include "widgets/redeem_errors.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog promoLog{u"[promo_code_card] "_s};

} // namespace

PromoCodeCard::PromoCodeCard(AccountProvider& account, PendingLoadView* load, QWidget* parent)
    : TitledCard(Icon(u"local_offer"_s, IconStyle::filled), theme_color::primary, QString(), parent)
    , _account(account)
    , _load(load) {
    setObjectName(u"subscription-promo"_s);
    _field = new TextField(QString(), this);
    _field->setObjectName(u"redeem-promo-code"_s);
    _field->setOutlined(true);
    column()->addWidget(_field);
    _outcome = cardLabel(QString(), TextStyle::bodySmall, this);
    _outcome->setObjectName(u"redeem-promo-outcome"_s);
    _outcome->hide();
    column()->addWidget(_outcome);
    _submit = new BusyButton(QString(), this);
    _submit->setObjectName(u"redeem-promo-submit"_s);
    _submit->setProperty("variant", u"filled"_s);
    column()->addWidget(_submit);
    _submit->setOperation([this] { return _apply(); });
    // Enter goes through the button's trigger instead of calling _apply, so both ways in share the
    // one operation set above.
    connect(_field, &TextField::returnPressed, _submit, &BusyButton::trigger);
}

void PromoCodeCard::retranslate(const AppLocalizations& t) {
    title()->setText(t.promoCode());
    // The field says what it takes; the example code is its hint.
    _field->setLabel(t.promoCode());
    _field->setHint(t.promoCodeHint());
    _submit->setLabel(t.promoApply());
    _showOutcome(t);
}

QCoro::Task<> PromoCodeCard::_apply() {
    // The card can be destroyed while the request is under way, and this pointer then turns null.
    QPointer self(this);
    const QString code = _field->text().trimmed();
    // A blank code returns before any state changes, so the last outcome stays on show.
    if (code.isEmpty()) {
        co_return;
    }
    // Read before the field is disabled, because Qt takes the focus away from a widget that gets
    // disabled.
    const bool hadFocus = focusIsWithin(this);
    _field->setEnabled(false);
    _state = Outcome::none;
    _outcome->hide();
    std::optional<PromoRedemption> redemption;
    QString refusal;
    try {
        redemption = co_await _account.redeemPromo(code);
    } catch (const ApiException& error) {
        refusal = error.message();
    } catch (const std::exception& error) {
        // Only the log gets this error's text; refusal stays empty, and promoErrorText gets that
        // empty code.
        promoLog.line(u"promo failed: "_s + QString::fromUtf8(error.what()));
    }
    // No member may be touched after the wait until this check has passed.
    if (!self) {
        co_return;
    }
    // The field must be enabled again before setFocus below, as a disabled widget cannot take the
    // focus.
    _field->setEnabled(true);
    _state = redemption ? Outcome::redeemed : Outcome::refused;
    _benefitDays = redemption ? redemption->benefitDays : 0;
    _refusal = refusal;
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _showOutcome(*t);
    }
    if (!redemption && hadFocus) {
        _field->lineEdit()->setFocus(Qt::OtherFocusReason);
    } else if (redemption) {
        // Told wherever the focus is: the reload that follows builds the card anew.
        announce(this, _outcome->text());
    }
    // The refresh comes last and nothing uses the card's members after it, so the card may
    // disappear during that wait.
    if (redemption) {
        _field->setText(QString());
        if (_load) {
            co_await _load->refresh();
        }
    }
}

void PromoCodeCard::_showOutcome(const AppLocalizations& t) {
    _outcome->setVisible(_state != Outcome::none);
    if (_state == Outcome::redeemed) {
        // With 30 benefit days the text names 30; with 0 it is the general success text.
        _outcome->setText(_benefitDays >= 1 ? t.promoSuccessDays(int(_benefitDays))
                                            : t.promoSuccessGeneric());
        _outcome->setColorRole(theme_color::primary);
    } else if (_state == Outcome::refused) {
        _outcome->setText(promoErrorText(t, _refusal));
        _outcome->setColorRole(theme_color::error);
    }
    // The refusal is read out with the field, as its description, while it stands.
    _field->lineEdit()->setAccessibleDescription(
        _state == Outcome::refused ? spokenText(_outcome->text()) : QString());
}
