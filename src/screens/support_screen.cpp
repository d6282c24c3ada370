/*
 * Collects a support ticket in a form and sends it, with controls painted by the local CheckBox
 * and DropDown classes. The send button and Ctrl+Enter in the description both lead to _submit,
 * which checks the text, copies what it needs out of the fields, locks them and awaits the
 * service. A failed send unlocks the form with its text kept; a successful one goes on to
 * _confirm, which shows a dialog and then pops the screen. The coroutines hold the screen through
 * a QPointer, because it can be destroyed while they wait. Texts and theme are applied in the
 * constructor, on show and on change events.
 */
#include "screens/support_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/support_tickets_screen.h"
#include "services/account/account_provider.h"
#include "services/engine/tunnel_state.h"
#include "services/http/user_agent.h"
#include "services/support/support_service.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/busy_button.h"
#include "toolkit/dialog.h"
#include "toolkit/icon_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "widgets/multi_line_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxFormWidth = 640;
constexpr int kBoxSize = 18;
constexpr int kBoxGap = 12;
// The halo is 2 * 17 = 34 across, so the 18 wide box sits 8 inside it on each side. The title and
// the explanation under it both start at 34 + 12 = 46; addCheckRow relies on the same sum as
// CheckBox.
constexpr int kHoverRadius = 17;
constexpr int kFieldHeight = 48;
constexpr int kFieldPadding = 16;
constexpr int kArrowSize = 24;
constexpr int kSendSpinnerSize = 16;
constexpr qreal kSendSpinnerStroke = 2;

// The side of `rect` that the row starts on, `size` wide.
QRectF startBox(const QRect& rect, qreal size, bool rtl, qreal inset) {
    // QRect::right() is the last column inside the rect, hence the + 1. In a rect from 0, 100
    // wide, a 34 wide box without inset starts at 100 - 34 = 66 from right to left and at 0 from
    // left to right.
    const qreal x = rtl ? rect.right() + 1 - inset - size : rect.left() + inset;
    // The centre of a QRect is a whole number: for a height of 35 it is 17, and the added half
    // gives the true middle, 17.5.
    return {x, rect.center().y() + 0.5 - size / 2, size, size};
}

// A check box drawn in the theme's colours: a rounded box at the start of the row (filled with a
// check when ticked), a round hover and focus layer around it, the title after it. The whole
// row takes the click.
class CheckBox : public QCheckBox {
public:
    // Makes Qt repaint when the pointer enters or leaves; paintEvent reads underMouse() and would
    // otherwise show a stale halo.
    CheckBox() { setAttribute(Qt::WA_Hover); }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {2 * kHoverRadius + kBoxGap + metrics.horizontalAdvance(text()),
                std::max(2 * kHoverRadius, metrics.height())};
    }
    // The title is drawn on one line without an ellipsis, so a layout must not squeeze the box
    // below its full width.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // By default only the style's own indicator and label areas take the click, and those don't
    // match what is painted here.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        const ColorScheme& c = theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(0.38);
        }
        const bool rtl = isRightToLeft();
        const QRectF halo = startBox(rect(), 2 * kHoverRadius, rtl, 0);
        // Takes 17 - 9 = 8 off each side of the halo, which leaves the 18 wide box in its middle.
        const QRectF box =
            halo.adjusted(kHoverRadius - kBoxSize / 2.0, kHoverRadius - kBoxSize / 2.0,
                          -(kHoverRadius - kBoxSize / 2.0), -(kHoverRadius - kBoxSize / 2.0));
        const QColor accent = isChecked() ? c.primary : c.onSurface;
        if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
            // Pressed wins over focus, and focus over hover, so a focused box under the pointer
            // gets 0.14 and not the sum of both.
            const qreal share = isDown() ? 0.16 : hasFocus() ? 0.14 : 0.08;
            painter.setPen(Qt::NoPen);
            painter.setBrush(TavrikTheme::withOpacity(accent, share));
            painter.drawEllipse(halo);
        }
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.primary);
            painter.drawRoundedRect(box, 3, 3);
            Icon(u"check"_s, IconStyle::filled)
                .paint(painter, box.adjusted(1, 1, -1, -1), c.onPrimary);
        } else {
            painter.setPen(QPen(c.onSurfaceVariant, 2));
            painter.setBrush(Qt::NoBrush);
            // The 2 wide pen is centred on its path, so the path moves in by 1: the outer edge of
            // the stroke then matches the filled box and ticking doesn't change the size.
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        }
        painter.setPen(c.onSurface);
        painter.setFont(font());
        const int textStart = 2 * kHoverRadius + kBoxGap;
        // Keeps the halo and gap free on the side where the row starts. AlignLeading then puts the
        // text against that edge in either direction.
        const QRect textRect = rect().adjusted(rtl ? 0 : textStart, 0, rtl ? -textStart : 0, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                         text());
    }
};

// A drop-down drawn as the form's outlined fields are: the current entry at the start, an arrow
// at the end, the outline in the primary colour while it has the focus. Its list opens in the
// theme's colours.
class DropDown : public QComboBox {
public:
    DropDown() {
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(kFieldHeight);
    }

    // The sheet reaches only the pop-up list; the closed field is painted by hand in paintEvent.
    // The selection colour is written as HexArgb because the plain name() drops the alpha and
    // would make the highlight opaque.
    void applyTheme() {
        const ColorScheme& c = TavrikTheme::of(this).colors;
        const QString sheet =
            u"QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
            " border-radius: 8px; padding: 4px; outline: none;"
            " selection-background-color: %4; selection-color: %2; }"_s.arg(
                TavrikTheme::of(this).cardColor.name(), c.onSurface.name(), c.outlineVariant.name(),
                TavrikTheme::withOpacity(c.primary, 0.16).name(QColor::HexArgb));
        // A new style sheet changes the palette, which would bring us back here.
        if (styleSheet() != sheet) {
            setStyleSheet(sheet);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        const ColorScheme& c = theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(0.38);
        }
        // Leaves room for the outline, up to 1.5 wide and centred on its path, which the widget's
        // edge would otherwise clip.
        const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setBrush(theme.fieldFill);
        const bool focused = hasFocus() && isEnabled();
        // Focus outranks hover. While a send has the field disabled it isn't drawn as focused.
        const QColor outline = focused ? c.primary : underMouse() ? c.onSurface : c.outlineVariant;
        painter.setPen(QPen(outline, focused ? 1.5 : 1));
        painter.drawRoundedRect(frame, 12, 12);
        const bool rtl = isRightToLeft();
        // The negated rtl asks startBox for the end side instead of the start. The inset is 16 - 4
        // = 12, so in a field 300 wide, left to right, the arrow spans 264 to 288.
        const QRectF arrow =
            startBox(rect(), kArrowSize, !rtl, kFieldPadding - (kArrowSize - 16) / 2.0);
        Icon(u"expand_more"_s, IconStyle::filled).paint(painter, arrow, c.onSurfaceVariant);
        // Adds up to 16 + 24 + 4 = 44. In the same 300 wide field the text runs from 16 to 256 and
        // ends 8 before the arrow.
        const int arrowRoom = kFieldPadding + kArrowSize + 4;
        const QRect text = rect().adjusted(rtl ? arrowRoom : kFieldPadding, 0,
                                           rtl ? -kFieldPadding : -arrowRoom, 0);
        painter.setPen(c.onSurface);
        painter.setFont(font());
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter.fontMetrics().elidedText(currentText(), Qt::ElideRight, text.width()));
    }

    void changeEvent(QEvent* event) override {
        QComboBox::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) {
            applyTheme();
        }
    }
};

// A check box with its title, and the explanation under it from the title's start.
QLabel* addCheckRow(QVBoxLayout* column, QCheckBox* box, QWidget* parent) {
    // The label is returned empty. The caller has to store it before _applyTexts and _applyTheme
    // run, as they fill and style it through the member.
    auto* text = new QLabel(parent);
    text->setWordWrap(true);
    column->addWidget(box);
    auto* indented = new QHBoxLayout;
    // A layout's spacing follows the direction; the explanation starts under the title.
    indented->addSpacing(2 * kHoverRadius + kBoxGap);
    indented->addWidget(text, 1);
    column->addLayout(indented);
    return text;
}

} // namespace

SupportScreen::SupportScreen(QWidget* parent)
    : Page(parent)
    , _ticketsAction(new IconButton(Icon(u"forum"_s)))
    , _intro(new QLabel)
    , _typeLabel(new QLabel)
    , _typeBox(new DropDown)
    , _description(new MultiLineField)
    , _attachLogs(new CheckBox)
    , _anonymous(new CheckBox)
    , _send(new BusyButton(QString())) {
    setObjectName(u"SupportScreen"_s);
    _ticketsAction->setObjectName(u"supportTicketsAction"_s);
    addTopBarAction(_ticketsAction);
    // A clicked signal can't await, so the coroutine is started and left to run by itself; the
    // same holds for the confirmation after a send.
    connect(_ticketsAction, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_openTickets(this), u"support: open tickets"_s); });

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // Keeps the scroll area itself from being a stop in the tab order.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 24);
    auto* form = new QWidget;
    // In a wider page the form stops at 640 and stays in the middle: of a page 1000 wide the
    // margins leave 968, with 164 free on each side.
    form->setMaximumWidth(kMaxFormWidth);
    centre->addWidget(form);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _intro->setWordWrap(true);
    column->addWidget(_intro);
    column->addSpacing(16);

    _typeBox->setObjectName(u"supportType"_s);
    // Three empty entries hold the places; _applyTexts fills them by index. Their order is a
    // contract with _type(): 0 connection, 1 billing, 2 other.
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
    // The chain is built in pairs, each starting where the last one ended, so a new field has to
    // be linked to both neighbours. The widgets must already share a window, which the layouts
    // above have seen to.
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
    _applyTexts();
    _applyTheme();
}

// Read anew for each send, so it describes the tunnel and account at that moment.
SupportContext SupportScreen::currentContext() const {
    SupportContext context;
    context.appVersion = UserAgent::text();
    context.platform = u"windows"_s;
    const auto& tunnel = providerOf<TunnelProvider>(this);
    context.tunnelState = tunnelStateName(tunnel.state());
    // The active index can outlive a shorter server list: then no server is named.
    if (const std::optional<TunnelConfig> active = tunnel.activeConfig()) {
        context.activeServer = active->server();
        context.activeStrategy = active->sni();
        context.transport = active->transport();
    }
    // Anonymous leaves out the e-mail and plan here; the tunnel state and server details still go
    // along. Without account data the two fields stay unset as well.
    if (!_anonymous->isChecked()) {
        if (const auto& me = providerOf<AccountProvider>(this).me()) {
            context.email = me->email;
            context.plan = me->plan;
        }
    }
    return context;
}

// Static, with the pointer taken by value: the copy lives in the coroutine's frame and turns null
// if the screen is destroyed. The _submitting test stops a second Ctrl+Enter from sending the
// ticket twice.
QCoro::Task<> SupportScreen::_submit(QPointer<SupportScreen> self) {
    if (!self || self->_submitting) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(self);
    // The trimmed text is both measured and sent, so a description made of spaces counts as empty.
    const QString text = self->_description->text().trimmed();
    if (text.size() < kMinDescription) {
        self->_description->setErrorText(t->supportDescriptionTooShort());
        self->_description->setFocus();
        co_return;
    }
    self->_description->setErrorText({});
    // The fields are read into locals before the wait, so the request doesn't depend on the screen
    // staying alive. Locking comes after the early returns, which therefore leave the form usable.
    SupportContext context = self->currentContext();
    const bool anonymous = self->_anonymous->isChecked();
    const bool attachLogs = self->_attachLogs->isChecked();
    const SupportType type = self->_type();
    self->_setSubmitting(true);

    // Lives in the coroutine's frame, and so until the awaited request has ended, even if the
    // screen goes first.
    SupportService service(providerOf<AccountProvider>(self),
                           providerOf<QNetworkAccessManager>(self));
    const SupportSubmitResult result =
        co_await service.submitTicket(type, text, anonymous, attachLogs, std::move(context));
    // A screen closed meanwhile has nobody left to tell.
    if (!self || self->isLeaving()) {
        co_return;
    }
    // Unlocks after either result. After a failure the user can send the same text again.
    self->_setSubmitting(false);
    if (result.ok) {
        // Not awaited, so the button's operation ends here instead of lasting as long as the
        // dialog is open.
        fireAndForget(_confirm(self, result.number), u"support: confirm ticket"_s);
    } else if (MessageHost* host = MessageHost::of(self)) {
        host->showMessage(AppLocalizations::of(self)->supportFailure());
    }
}

QCoro::Task<> SupportScreen::_confirm(QPointer<SupportScreen> self, std::optional<qint64> number) {
    Navigator* navigator = Navigator::of(self);
    if (!navigator) {
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(self);
    auto* dialog = new Dialog;
    dialog->setObjectName(u"supportSuccessDialog"_s);
    dialog->setTitle(t->supportSuccessTitle());
    // The service may accept a ticket without returning a number; the text then leaves it out.
    dialog->setText(number ? t->supportSuccessBodyWithNumber(*number) : t->supportSuccessBody());
    dialog->setClosesOnScrimTap(true);
    QPushButton* close =
        dialog->addButton(t->closeLabel(), Dialog::ButtonStyle::text, u"supportSuccessClose"_s);
    // With the dialog as context the connection ends with it, so the captured pointer isn't used
    // after its deletion.
    QObject::connect(close, &QPushButton::clicked, dialog,
                     [navigator, dialog] { navigator->pop(dialog); });
    dialog->setInitialFocus(close);
    co_await navigator->push(dialog);
    // However the dialog went, the form has done its job.
    if (self && !self->isLeaving()) {
        // Looked up again, because the screen's place in the window may have changed while the
        // dialog was open.
        if (Navigator* still = Navigator::of(self)) {
            still->pop(self);
        }
    }
}

// Nothing touches the screen after the push, so no second check of self is needed.
QCoro::Task<> SupportScreen::_openTickets(QPointer<SupportScreen> self) {
    if (Navigator* navigator = Navigator::of(self)) {
        co_await navigator->push(new SupportTicketsScreen);
    }
}

// Sets the flag _submit tests along with the look of the form, so the two can't drift apart. The
// tickets action in the top bar is left enabled during a send.
void SupportScreen::_setSubmitting(bool submitting) {
    _submitting = submitting;
    _typeBox->setEnabled(!submitting);
    _description->setEnabled(!submitting);
    _attachLogs->setEnabled(!submitting);
    _anonymous->setEnabled(!submitting);
    _send->setBusy(submitting);
}

SupportType SupportScreen::_type() const {
    switch (_typeBox->currentIndex()) {
    case 1:
        return SupportType::billing;
    case 2:
        return SupportType::other;
    // Covers index 0 and also -1, which a combo box reports when nothing is selected.
    default:
        return SupportType::connection;
    }
}

void SupportScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Made before it joined the window: the window's catalogue and theme are read now.
    _applyTexts();
    _applyTheme();
}

void SupportScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _applyTexts();
    } else if (event->type() == QEvent::PaletteChange) {
        _applyTheme();
    }
}

// May run any number of times: entries are renamed in place, which keeps the chosen type. Without
// a catalogue it changes nothing, and a later call fills the texts in.
void SupportScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle(t->supportFormTitle());
    _ticketsAction->setLabel(t->myTickets());
    _intro->setText(t->supportFormDesc());
    _typeLabel->setText(t->supportTypeLabel());
    _typeBox->setAccessibleName(t->supportTypeLabel());
    _typeBox->setItemText(0, t->supportTypeConnection());
    _typeBox->setItemText(1, t->supportTypeBilling());
    _typeBox->setItemText(2, t->supportTypeOther());
    _description->setLabel(t->supportDescriptionLabel());
    _description->setHint(t->supportDescriptionHint());
    // The form sets just one complaint, so a non-empty error can be worded again in the new
    // language without knowing which it was.
    if (!_description->errorText().isEmpty()) {
        _description->setErrorText(t->supportDescriptionTooShort());
    }
    _attachLogs->setText(t->supportAttachLogs());
    _attachLogsText->setText(t->supportAttachLogsDescDesktop());
    _anonymous->setText(t->supportAnonymous());
    _anonymousText->setText(t->supportAnonymousDesc());
    _send->setLabel(t->supportSubmit());
    _send->setBusyText(t->supportSubmitting());
}

// The sheets are set on child widgets, so the palette changes they cause don't come back to this
// screen's changeEvent.
void SupportScreen::_applyTheme() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QString muted = u"color: %1;"_s.arg(theme.colors.onSurfaceVariant.name());
    _intro->setFont(theme.font(TextStyle::bodyMedium));
    _intro->setStyleSheet(muted);
    _typeLabel->setFont(theme.font(TextStyle::bodySmall, 500));
    _typeLabel->setStyleSheet(muted);
    for (QLabel* text : {_attachLogsText, _anonymousText}) {
        text->setFont(theme.font(TextStyle::bodySmall));
        text->setStyleSheet(muted);
    }
    for (QCheckBox* box : {_attachLogs, _anonymous}) {
        box->setFont(theme.font(TextStyle::bodyLarge, 500));
    }
    _send->setIcon(Icon(u"send"_s).icon(theme.colors.onPrimary));
    _typeBox->setFont(theme.font(TextStyle::bodyLarge));
    // The cast holds because the constructor puts a DropDown in _typeBox; the class is local to
    // this file.
    static_cast<DropDown*>(_typeBox)->applyTheme();
}
