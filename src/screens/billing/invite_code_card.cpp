/*
 * Takes an invite code, sends it to the account and shows the outcome. The button and the Return
 * key both run _apply(), which swaps the form for the applied row on success or keeps the refusal
 * in _refusal on failure. The refusal is kept as the server gave it, not as shown text, so
 * retranslate() can word it again in a new language.
 */
#include "screens/billing/invite_code_card.h"

#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/control_plane_errors.h"
#include "toolkit/announcer.h"
#include "toolkit/busy_button.h"
#include "toolkit/form_focus.h"
#include "toolkit/icon_view.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"
#include "widgets/redeem_errors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog inviteLog{u"[invite_code_card] "_s};

} // namespace

// Keeps ASCII letters, digits, underscore and hyphen, and drops the rest, so "ab 1/2-c" becomes
// "ab12-c". Letter case is left alone here; _apply() turns it to upper case.
QString InviteCodeCard::filter(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '_' || u == '-') {
            kept.append(c);
        }
    }
    return kept;
}

InviteCodeCard::InviteCodeCard(AccountProvider& account, PendingLoadView* load, QWidget* parent)
    : TitledCard(Icon(u"card_giftcard"_s, IconStyle::filled), theme_color::primary, QString(),
                 parent)
    , _account(account)
    , _load(load) {
    setObjectName(u"subscription-invite"_s);
    _subtitle = cardLabel(QString(), TextStyle::bodySmall, this);
    _subtitle->setColorRole(theme_color::muted);
    column()->addWidget(_subtitle);
    _form = new QWidget(this);
    auto* formColumn = new QVBoxLayout(_form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(8);
    _field = new TextField(QString(), _form);
    _field->setObjectName(u"redeem-referral-code"_s);
    _field->setOutlined(true);
    _field->setFilter(&InviteCodeCard::filter);
    formColumn->addWidget(_field);
    _submit = new BusyButton(QString(), _form);
    _submit->setObjectName(u"redeem-referral-submit"_s);
    _submit->setProperty("variant", u"filled"_s);
    formColumn->addWidget(_submit);
    column()->addWidget(_form);
    _applied = new QWidget(this);
    _applied->setObjectName(u"redeem-referral-applied"_s);
    auto* appliedRow = new QHBoxLayout(_applied);
    appliedRow->setContentsMargins(0, 0, 0, 0);
    auto* check = new IconView(Icon(u"check_circle"_s, IconStyle::filled), 20, _applied);
    check->setColorRole(theme_color::primary);
    appliedRow->addWidget(check);
    _appliedText = cardLabel(QString(), TextStyle::bodyMedium, _applied);
    _appliedText->setColorRole(theme_color::primary);
    appliedRow->addWidget(_appliedText, 1);
    _applied->hide();
    column()->addWidget(_applied);
    _submit->setOperation([this] { return _apply(); });
    // Return goes through the button's trigger rather than straight to _apply(), so both ways in
    // share the button's handling.
    connect(_field, &TextField::returnPressed, _submit, &BusyButton::trigger);
}

void InviteCodeCard::retranslate(const AppLocalizations& t) {
    title()->setText(t.referralRedeemTitle());
    _subtitle->setText(t.referralRedeemSubtitle());
    _field->setLabel(t.referralCodeLabel());
    _submit->setLabel(t.referralRedeemApply());
    _appliedText->setText(t.referralRedeemApplied());
    _showRefusal(t);
}

QCoro::Task<> InviteCodeCard::_apply() {
    // The card can be destroyed during a wait; after it no member may be touched until this
    // pointer has been tested.
    QPointer self(this);
    const QString code = _field->text().trimmed().toUpper();
    if (code.isEmpty()) {
        co_return;
    }
    // Read before the field is disabled, since a disabled widget loses the keyboard focus.
    const bool hadFocus = focusIsWithin(this);
    _field->setEnabled(false);
    // Cleared before the wait, so a language change during it does not bring the old error back.
    _refusal.reset();
    _field->setErrorText(QString());
    bool done = false;
    // Stays empty when the failure is not an ApiException; such a failure is only logged here,
    // with no message to pass on.
    QString refusal;
    try {
        co_await _account.redeemReferral(code);
        done = true;
    } catch (const ApiException& error) {
        refusal = error.message();
    } catch (const std::exception& error) {
        inviteLog.line(u"invite code failed: "_s + QString::fromUtf8(error.what()));
    }
    if (!self) {
        co_return;
    }
    // Enabled again before the focus is given back, as a disabled field cannot take it.
    _field->setEnabled(true);
    if (done) {
        _form->hide();
        _applied->show();
        // Told wherever the focus is: the form it was on is gone.
        announce(this, _appliedText->text());
        if (_load) {
            co_await _load->refresh();
        }
        co_return;
    }
    // Set even when the text is empty: an empty refusal still counts as one, so the field shows an
    // error after any failure caught above.
    _refusal = refusal;
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _showRefusal(*t);
    }
    // Only when the focus was in this card at the start, so it is not pulled in from elsewhere.
    if (hadFocus) {
        _field->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
}

// With no refusal kept, this clears the error, so retranslate() can call it at any time.
void InviteCodeCard::_showRefusal(const AppLocalizations& t) {
    _field->setErrorText(_refusal ? referralRedeemErrorText(t, *_refusal) : QString());
}
