/*
 * Lays out a confirmation page and runs the approval behind its button as one coroutine: local
 * authentication first, then the account provider's call with the nonce. _busy spans both steps;
 * it stops a second run, disables the cancel button and takes the check mark off the confirm
 * button. The page closes with the outcome of the approval, but if the authentication is not
 * passed it turns idle again and stays open. attach has to supply the account provider before the
 * button is pressed, as _approve uses it unchecked.
 */
#include "screens/qr/qr_approve_confirm_screen.h"

#include "l10n/app_localizations.h"
#include "screens/lock/local_auth_gate.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/card.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/message_host.h"
#include "toolkit/providers.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 400;

} // namespace

QrApproveConfirmScreen::QrApproveConfirmScreen(QString nonce, QWidget* parent)
    : Page(parent)
    , _nonce(std::move(nonce)) {
    setObjectName(u"QrApproveConfirmScreen"_s);

    auto* scroll = new QScrollArea;
    // Lets the content grow to the height of the viewport. Without this the stretches at both ends
    // of the column would have nothing to share, and the text would not be centred in a tall
    // window.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* host = new QWidget(content);
    // Keeps the lines short in a wide window, while a narrow one can still squeeze the column.
    host->setMaximumWidth(kMaxWidth);
    outer->addWidget(host);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    auto* shield = new IconView(Icon(u"shield"_s, IconStyle::outlined), 64, host);
    shield->setColorRole(theme_color::primary);
    column->addWidget(shield, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    _heading = new ThemedLabel({}, TextStyle::titleLarge, host);
    _heading->setAlignment(Qt::AlignCenter);
    _heading->setWordWrap(true);
    column->addWidget(_heading);
    column->addSpacing(12);
    _body = new ThemedLabel({}, TextStyle::bodyMedium, host);
    _body->setColorRole(theme_color::muted);
    _body->setAlignment(Qt::AlignCenter);
    _body->setWordWrap(true);
    column->addWidget(_body);
    column->addSpacing(24);

    auto* card = new Card(host);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(12);
    cardRow->addWidget(new IconView(Icon(u"info"_s, IconStyle::outlined), 24, card), 0,
                       Qt::AlignTop);
    _hint = new ThemedLabel({}, TextStyle::bodySmall, card);
    _hint->setWordWrap(true);
    cardRow->addWidget(_hint, 1);
    column->addWidget(card);
    column->addSpacing(24);

    _confirm = new BusyButton({}, host);
    _confirm->setObjectName(u"qr-approve-confirm"_s);
    _confirm->setProperty("variant", u"filled"_s);
    _confirm->setMinimumHeight(44);
    // Keeps the check mark beside its label when the label runs right to left.
    _confirm->setStyleSheet(u"text-align: center;"_s);
    _confirm->setOperation([this] { return _approve(); });
    column->addWidget(_confirm);
    column->addSpacing(8);
    _cancel = new QPushButton(host);
    _cancel->setObjectName(u"qr-approve-cancel"_s);
    _cancel->setProperty("variant", u"text"_s);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setMinimumHeight(40);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        // Once an approval is running, its outcome decides the page's result, so a cancel must not
        // answer false in the meantime.
        if (!_busy) {
            pop(false);
        }
    });
    column->addWidget(_cancel);
    column->addStretch(1);

    scroll->setWidget(content);
    setBody(scroll);
    // The bindings come after the layout because their callbacks use the labels and buttons made
    // above.
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme& theme) {
        // The icon is tinted with a theme colour, so it is made anew for each theme. During an
        // approval it is only stored, and _setBusy puts it on the button afterwards.
        _checkIcon = Icon(u"check"_s, IconStyle::filled).icon(theme.colors.onPrimary);
        _confirm->setIcon(_busy ? QIcon() : _checkIcon);
    });
}

void QrApproveConfirmScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
}

void QrApproveConfirmScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.qrApproveLoginTitle());
    _heading->setText(t.qrApproveLoginTitle());
    _body->setText(t.qrApproveLoginBody());
    _hint->setText(t.qrApproveNonceHint());
    if (!_confirm->isBusy()) {
        // A busy button holds its label back until it is idle again.
        _confirm->setText(t.qrApproveLoginConfirm());
        _confirm->setAccessibleName(t.qrApproveLoginConfirm());
    }
    _cancel->setText(t.cancel());
    _cancel->setAccessibleName(t.cancel());
}

// The only place that changes _busy after construction, so that the flag, the two buttons and the
// icon stay in step.
void QrApproveConfirmScreen::_setBusy(bool busy) {
    _busy = busy;
    _confirm->setBusy(busy);
    // The spinner stands alone in the button while busy.
    _confirm->setIcon(busy ? QIcon() : _checkIcon);
    _cancel->setEnabled(!busy);
}

// Either wait can outlast the page, so self is tested after each one before a member is touched.
QCoro::Task<> QrApproveConfirmScreen::_approve() {
    QPointer self(this);
    if (_busy) {
        co_return;
    }
    // Busy before the gate: its prompt can take a while, and a second tap meanwhile must not
    // start a second approval.
    _setBusy(true);
    const bool proven =
        co_await showLocalAuthGate(this, AppLocalizations::of(this)->qrApproveLoginTitle());
    if (!self) {
        co_return;
    }
    // Failing the authentication is not a failed approval: there is no message and no result, and
    // the user can tap again or cancel.
    if (!proven) {
        _setBusy(false);
        co_return;
    }
    const QrApproval approval = co_await _account->approveQrLogin(_approverDeviceLabel(), _nonce);
    if (!self) {
        co_return;
    }
    if (!approval.approved) {
        // The other device waits on until its code runs out: this one says why no approval
        // comes, so the user can show a new code there or try again.
        const AppLocalizations* t = AppLocalizations::of(this);
        // Done before pop, while the page is still in place to find the message host from. Without
        // a host or texts the page closes all the same, with false.
        if (MessageHost* messages = MessageHost::of(this); messages && t) {
            messages->showMessage(approvalFailureText(*t, approval.failure));
        }
    }
    // The busy state is not lifted here, so the buttons do not come alive again on a page that is
    // closing.
    pop(approval.approved);
}

// Turns a reason code into a sentence for the user. Four reasons have a text of their own; the
// rest share the general failure text, with the detail put into it.
QString QrApproveConfirmScreen::approvalFailureText(const AppLocalizations& t,
                                                    const QString& failure) {
    if (failure == u"qr_nonce_used") {
        return t.qrApproveCodeUsed();
    }
    if (failure == u"qr_nonce_expired") {
        return t.qrApproveCodeExpired();
    }
    if (failure == u"qr_approve_rate_limited") {
        return t.qrApproveRateLimited();
    }
    if (failure == u"not_logged_in") {
        return t.qrApproveNeedLogin();
    }
    if (failure == u"network_error") {
        return t.qrApproveFailed(t.errNetworkError());
    }
    // An unlisted reason goes into the message as it came, so it can still be told apart from the
    // others.
    return t.qrApproveFailed(failure);
}
