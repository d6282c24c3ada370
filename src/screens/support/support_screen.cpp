/*
 * Shows the form for a support request, sends it, and closes itself once the user has dismissed
 * the confirmation. Sending checks the description, collects the answers and the connection's
 * state, locks the form and waits for the service; success leads to a dialog, failure to a message
 * with the form left filled in. The coroutines take the screen as a QPointer and check it again
 * after a wait, because it can be closed in the meantime. The account, tunnel and network pointers
 * come from attach, which has to run before a request can be sent.
 */
#include "screens/support/support_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/support/form_check_box.h"
#include "screens/support/form_drop_down.h"
#include "screens/support/multi_line_field.h"
#include "screens/support/support_tickets_screen.h"
#include "services/account/account_provider.h"
#include "services/engine/tunnel_state.h"
#include "services/http/user_agent.h"
#include "services/support/support_service.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/dialog.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxFormWidth = 640;
constexpr int kSendSpinnerSize = 16;
constexpr qreal kSendSpinnerStroke = 2;

} // namespace

SupportScreen::SupportScreen(QWidget* parent)
    : Page(parent)
    , _ticketsAction(new IconButton(Icon(u"forum"_s)))
    , _intro(new QLabel)
    , _typeLabel(new QLabel)
    , _typeBox(new FormDropDown)
    , _description(new MultiLineField)
    , _attachLogs(new FormCheckBox)
    , _anonymous(new FormCheckBox)
    , _send(new BusyButton(QString())) {
    setObjectName(u"SupportScreen"_s);
    _ticketsAction->setObjectName(u"supportTicketsAction"_s);
    addTopBarAction(_ticketsAction);
    // The click handler can't wait for a coroutine, so the task is started and left to run by
    // itself.
    connect(_ticketsAction, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_openTickets(this), u"support: open tickets"_s); });

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 24);
    auto* form = new QWidget;
    form->setMaximumWidth(kMaxFormWidth);
    centre->addWidget(form);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _intro->setWordWrap(true);
    column->addWidget(_intro);
    column->addSpacing(16);

    _typeBox->setObjectName(u"supportType"_s);
    // Three empty entries hold the places that _applyTexts fills by index. Their order is the one
    // _type reads: connection, billing, other.
    _typeBox->addItems({QString(), QString(), QString()});
    _typeLabel->setBuddy(_typeBox);
    column->addWidget(_typeLabel);
    column->addSpacing(4);
    column->addWidget(_typeBox);
    column->addSpacing(16);

    _description->setObjectName(u"supportDescription"_s);
    _description->editor()->setObjectName(u"supportDescriptionEditor"_s);
    _description->setLines(5, 10);
    _description->setMaxLength(kMaxDescription, true);
    column->addWidget(_description);
    column->addSpacing(12);

    _attachLogs->setObjectName(u"supportAttachLogs"_s);
    _attachLogs->setChecked(true);
    // The explanation labels have to exist before the bindings at the end of the constructor,
    // whose callbacks use them.
    _attachLogsText = addCheckRow(column, _attachLogs, form);
    column->addSpacing(12);
    _anonymous->setObjectName(u"supportAnonymous"_s);
    _anonymousText = addCheckRow(column, _anonymous, form);
    column->addSpacing(20);

    _send->setObjectName(u"supportSubmit"_s);
    _send->setProperty("variant", u"filled"_s);
    _send->setMinimumHeight(44);
    _send->setSpinnerSize(kSendSpinnerSize, kSendSpinnerStroke);
    _send->setOperation([this] { return _submit(this); });
    // Enter makes a new line in the description; Ctrl+Enter sends, as the button does.
    connect(_description, &MultiLineField::submitRequested, _send, &BusyButton::trigger);
    column->addWidget(_send);
    column->addStretch(1);

    scroll->setWidget(holder);
    setBody(scroll);
    setInitialFocus(_typeBox);
    // Each call puts its second widget right after its first, so the pairs have to stay in this
    // order to form one chain. The description is named by its editor, the widget that really
    // takes the keys.
    setTabOrder(_typeBox, _description->editor());
    setTabOrder(_description->editor(), _attachLogs);
    setTabOrder(_attachLogs, _anonymous);
    setTabOrder(_anonymous, _send);

    connect(_description, &MultiLineField::textChanged, this, [this] {
        // A corrected description clears the complaint; the check itself waits for the next send.
        if (!_description->errorText().isEmpty() &&
            _description->text().trimmed().size() >= kMinDescription) {
            _description->setErrorText({});
        }
    });
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme& theme) { _applyTheme(theme); });
}

// Gathers what is sent along with the request. Before attach has run it holds just the app version
// and the platform.
SupportContext SupportScreen::currentContext() const {
    SupportContext context;
    context.appVersion = UserAgent::text();
    context.platform = u"windows"_s;
    if (!_tunnel || !_account) {
        return context;
    }
    context.tunnelState = tunnelStateName(_tunnel->state());
    // The active index can outlive a shorter server list: then no server is named.
    if (const std::optional<TunnelConfig> active = _tunnel->activeConfig()) {
        context.activeServer = active->server();
        context.activeStrategy = active->sni();
        context.transport = active->transport();
    }
    // Anonymous leaves out the email and the plan; the tunnel's state and server are still
    // included. Without a loaded account record both stay unset as well.
    if (!_anonymous->isChecked()) {
        if (const auto& me = _account->me()) {
            context.email = me->email;
            context.plan = me->plan;
        }
    }
    return context;
}

QCoro::Task<> SupportScreen::_submit(QPointer<SupportScreen> self) {
    // Ctrl+Enter and the button both lead here, so a second request while one is under way ends at
    // once.
    if (!self || self->_submitting) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(self);
    // Surrounding white space neither counts toward the minimum nor gets sent.
    const QString text = self->_description->text().trimmed();
    if (text.size() < kMinDescription) {
        self->_description->setErrorText(t->supportDescriptionTooShort());
        self->_description->setFocus();
        co_return;
    }
    self->_description->setErrorText({});
    // All answers are read before the wait, with no suspension between them, so the context and
    // the anonymous flag come from the same state of the check box.
    SupportContext context = self->currentContext();
    const bool anonymous = self->_anonymous->isChecked();
    const bool attachLogs = self->_attachLogs->isChecked();
    const SupportType type = self->_type();
    self->_setSubmitting(true);

    if (!self->_account || !self->_network) {
        co_return;
    }
    // Lives in the coroutine's own frame, so it outlasts the wait on the call below.
    SupportService service(*self->_account, *self->_network);
    const SupportSubmitResult result =
        co_await service.submitTicket(type, text, anonymous, attachLogs, std::move(context));
    // A screen closed meanwhile has nobody left to tell.
    if (!self || self->isLeaving()) {
        co_return;
    }
    // Unlocked before the outcome is shown, so after a failure the user can send the same text
    // again.
    self->_setSubmitting(false);
    if (result.ok) {
        // Not awaited: the send operation ends here, and the button doesn't stay busy while the
        // dialog is open.
        fireAndForget(_confirm(self, result.number), u"support: confirm ticket"_s);
    } else if (MessageHost* host = MessageHost::of(self)) {
        host->showMessage(AppLocalizations::of(self)->supportFailure());
    }
}

// Shows the success dialog, waits until it is gone and then closes the form. Without a navigator
// there is nowhere to show it, and the form stays open.
QCoro::Task<> SupportScreen::_confirm(QPointer<SupportScreen> self, std::optional<qint64> number) {
    Navigator* navigator = Navigator::of(self);
    if (!navigator) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(self);
    auto* dialog = new Dialog;
    dialog->setObjectName(u"supportSuccessDialog"_s);
    dialog->setTitle(t->supportSuccessTitle());
    // The ticket number is optional; without one the plain wording is used.
    dialog->setText(number ? t->supportSuccessBodyWithNumber(*number) : t->supportSuccessBody());
    dialog->setClosesOnScrimTap(true);
    QPushButton* close =
        dialog->addButton(t->closeLabel(), Dialog::ButtonStyle::text, u"supportSuccessClose"_s);
    // The dialog is the connection's context, so the handler goes away with it. Popping the dialog
    // is what lets the wait on push finish.
    QObject::connect(close, &QPushButton::clicked, dialog,
                     [navigator, dialog] { navigator->pop(dialog); });
    dialog->setInitialFocus(close);
    co_await navigator->push(dialog);
    // However the dialog went, the form has done its job.
    if (self && !self->isLeaving()) {
        // Looked up anew, since the screen may have left its navigator during the wait.
        if (Navigator* still = Navigator::of(self)) {
            still->pop(self);
        }
    }
}

QCoro::Task<> SupportScreen::_openTickets(QPointer<SupportScreen> self) {
    if (Navigator* navigator = Navigator::of(self)) {
        co_await navigator->push(new SupportTicketsScreen);
    }
}

// Keeps the flag, the inputs and the button in step, so both sides of a request should go through
// here. The flag stops a second send; the disabled inputs keep the form as it was when sent.
void SupportScreen::_setSubmitting(bool submitting) {
    _submitting = submitting;
    _typeBox->setEnabled(!submitting);
    _description->setEnabled(!submitting);
    _attachLogs->setEnabled(!submitting);
    _anonymous->setEnabled(!submitting);
    _send->setBusy(submitting);
}

// Maps the list position, not its text, so it works in every language. No selection (-1) falls to
// connection, like index 0. A new entry needs a case here, a place in the constructor and a text
// in _applyTexts.
SupportType SupportScreen::_type() const {
    switch (_typeBox->currentIndex()) {
    case 1:
        return SupportType::billing;
    case 2:
        return SupportType::other;
    default:
        return SupportType::connection;
    }
}

// Keeps plain pointers to services owned elsewhere; they have to outlive the screen's use of them.
void SupportScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    _tunnel = &providers.get<TunnelProvider>();
    _network = &providers.get<QNetworkAccessManager>();
}

// Sets every text of the form again for the given language. Entries are renamed in place rather
// than rebuilt, so the chosen type survives the change.
void SupportScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.supportFormTitle());
    _ticketsAction->setLabel(t.myTickets());
    _intro->setText(t.supportFormDesc());
    _typeLabel->setText(t.supportTypeLabel());
    _typeBox->setAccessibleName(spokenText(t.supportTypeLabel()));
    // A drop-down's entry stays on one line, and its current entry is what a screen reader
    // names it by on some systems, so the entries go in as they are read.
    _typeBox->setItemText(0, spokenText(t.supportTypeConnection()));
    _typeBox->setItemText(1, spokenText(t.supportTypeBilling()));
    _typeBox->setItemText(2, spokenText(t.supportTypeOther()));
    _description->setLabel(t.supportDescriptionLabel());
    _description->setHint(t.supportDescriptionHint());
    // Too short is the one error this screen sets, so a standing one can simply be written again
    // in the new language.
    if (!_description->errorText().isEmpty()) {
        _description->setErrorText(t.supportDescriptionTooShort());
    }
    _attachLogs->setText(t.supportAttachLogs());
    _attachLogsText->setText(t.supportAttachLogsDescDesktop());
    _anonymous->setText(t.supportAnonymous());
    _anonymousText->setText(t.supportAnonymousDesc());
    _send->setLabel(t.supportSubmit());
    _send->setBusyText(t.supportSubmitting());
}

void SupportScreen::_applyTheme(const TavrikTheme& theme) {
    const QString muted = u"color: %1;"_s.arg(theme.colors.onSurfaceVariant.name());
    _intro->setFont(theme.font(TextStyle::bodyMedium));
    _intro->setStyleSheet(muted);
    _typeLabel->setFont(theme.font(TextStyle::bodySmall, 500));
    _typeLabel->setStyleSheet(muted);
    for (QLabel* text : {_attachLogsText, _anonymousText}) {
        text->setFont(theme.font(TextStyle::bodySmall));
        text->setStyleSheet(muted);
    }
    // FormCheckBox measures and paints its title with this font, so the row's size follows it.
    for (QCheckBox* box : {_attachLogs, _anonymous}) {
        box->setFont(theme.font(TextStyle::bodyLarge, 500));
    }
    // The icon is made in a fixed colour, so it has to be made anew for each theme.
    _send->setIcon(Icon(u"send"_s).icon(theme.colors.onPrimary));
    _typeBox->setFont(theme.font(TextStyle::bodyLarge));
}
