/*
 * Collects a PIN from the on-screen keypad or the keyboard and lets the lock provider judge it.
 * Both inputs end in _onDigit and _onBackspace, which edit _digits and call _refresh to copy the
 * state into the dots, the message and the keypad. From the fourth digit on, an added digit also
 * starts _maybeSubmit, a coroutine that holds _busy during the check so that no edit can come
 * between. The provider is looked up when the screen is shown, not in the constructor. Coroutines
 * that touch the screen after a wait guard themselves with a QPointer.
 */
#include "screens/pin_lock_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/sign_out.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/easing.h"
#include "toolkit/icon.h"
#include "toolkit/icon_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/motion.h"
#include "toolkit/painted_button.h"
#include "toolkit/providers.h"
#include "toolkit/themed_label.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <functional>

using namespace Qt::StringLiterals;

// The row of six dots that fill as digits are typed, and shift aside after a wrong PIN.
class PinDots : public QWidget {
public:
    static constexpr int kDot = 14;
    static constexpr int kGap = 6;
    static constexpr int kShift = 8;

    explicit PinDots(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"pin-dots"_s);
        // Room for the shift on both sides keeps the resting row centred.
        setFixedSize(PinLockScreen::kMaxDigits * (kDot + 2 * kGap) + 2 * kShift, kDot + 4);
        // One animation per dot lets a dot fade while its neighbours rest. Its value is written
        // back into _fill, which paintEvent reads.
        for (std::size_t i = 0; i < _fill.size(); ++i) {
            auto* animation = new QVariantAnimation(this);
            animation->setDuration(120);
            animation->setEasingCurve(easing::easeOutCubicCurve());
            connect(animation, &QVariantAnimation::valueChanged, this,
                    [this, i](const QVariant& v) {
                        _fill[i] = v.toReal();
                        update();
                    });
            _fillAnimations[i] = animation;
        }
        _shakeAnimation = new QVariantAnimation(this);
        _shakeAnimation->setDuration(100);
        _shakeAnimation->setEasingCurve(easing::easeOutCubicCurve());
        connect(_shakeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _offset = v.toReal();
            update();
        });
    }

    int filledCount() const { return _filled; }

    // Sends every dot towards full or empty from its present value, so a change in mid-fade does
    // not jump. With a count of 4, dots 0 to 3 head for 1.0 and dots 4 and 5 for 0.0.
    void setFilled(int count) {
        _filled = count;
        for (std::size_t i = 0; i < _fill.size(); ++i) {
            _animate(_fillAnimations[i], _fill[i], static_cast<int>(i) < count ? 1.0 : 0.0);
        }
    }

    // Moves the row 8 px aside and leaves it there until called with false; it does not swing back
    // by itself.
    void setShifted(bool shifted) { _animate(_shakeAnimation, _offset, shifted ? kShift : 0.0); }

    // The centre of dot `index` when not shifted.
    static QPointF dotCenter(int index) {
        // A dot takes 14 + 2 * 6 = 26 px, so dot 0 is centred at x = 8 + 6 + 7 = 21 and dot 5 at
        // 21 + 5 * 26 = 151. The row is 6 * 26 + 2 * 8 = 172 px wide, which leaves 21 px on either
        // side.
        return {kShift + kGap + index * (kDot + 2 * kGap) + kDot / 2.0, 2 + kDot / 2.0};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < PinLockScreen::kMaxDigits; ++i) {
            const QPointF centre = dotCenter(i) + QPointF(_offset, 0);
            const qreal radius = kDot / 2.0;
            const qreal fill = _fill[static_cast<std::size_t>(i)];
            // The fill fraction sets the opacity, not the size. The ring is drawn over it in any
            // case, so an empty dot still shows.
            if (fill > 0) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(TavrikTheme::withOpacity(theme.colors.primary, fill));
                painter.drawEllipse(centre, radius, radius);
            }
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(theme.colors.outline, 1.5));
            // Half of the 1.5 px pen falls outside the path, so taking 0.75 off the radius keeps
            // the ring's outer edge level with the fill's.
            painter.drawEllipse(centre, radius - 0.75, radius - 0.75);
        }
    }

private:
    // Reads value as the starting point of a run, and the valueChanged handlers write to it from
    // then on. With motion off or the widget hidden, the target is written at once instead.
    void _animate(QVariantAnimation* animation, qreal& value, qreal target) {
        // Stopped first, or a run still under way would go on and overwrite a target that is set
        // directly below.
        animation->stop();
        if (!Motion::enabled() || !isVisible()) {
            value = target;
            update();
            return;
        }
        animation->setStartValue(value);
        animation->setEndValue(target);
        animation->start();
    }

    // Opacity of each dot from 0 to 1. It trails behind _filled while the animations run.
    std::array<qreal, PinLockScreen::kMaxDigits> _fill{};
    std::array<QVariantAnimation*, PinLockScreen::kMaxDigits> _fillAnimations{};
    QVariantAnimation* _shakeAnimation;
    qreal _offset = 0;
    int _filled = 0;
};

namespace {

constexpr int kCell = 72;
// Counted for both neighbours of a gap, so the keys stand 2 * 6 = 12 px apart.
constexpr int kCellMargin = 6;

// A round, outlined key with a digit.
class DigitKey : public PaintedButton {
public:
    DigitKey(QChar digit, QWidget* parent)
        : PaintedButton(parent) {
        setText(QString(digit));
        setObjectName(u"pin-key-"_s + digit);
        setAccessibleName(QString(digit));
        setFixedSize(kCell, kCell);
        setCursor(Qt::PointingHandCursor);
        // A mouse click leaves the keyboard focus where it was, so a space typed afterwards does
        // not press the clicked digit again.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(kDisabledOpacity);
        }
        // Set in by half the 1 px pen, so that the outline is not cut off at the widget's edge.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor layer = stateLayer(theme.colors.onSurface);
        painter.setBrush(layer.alpha() > 0 ? QBrush(layer) : Qt::NoBrush);
        painter.setPen(QPen(theme.colors.outlineVariant, 1));
        painter.drawEllipse(circle);
        painter.setPen(theme.colors.onSurface);
        painter.setFont(theme.font(TextStyle::headlineSmall));
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (isFocusVisible()) {
            QPainterPath ring;
            ring.addEllipse(circle.adjusted(1, 1, -1, -1));
            paintFocusRing(painter, ring, theme);
        }
    }
};

} // namespace

// Four rows of three: 1 2 3, 4 5 6, 7 8 9, then the fingerprint (or an empty cell), 0 and
// backspace. It keeps the telephone order in either writing direction.
class PinKeypad : public QWidget {
public:
    // Reports presses through the three functions and keeps no entry of its own. The connections
    // hold copies of them, so whatever they capture must live as long as the keypad; the lock
    // screen passes itself, the keypad's parent.
    PinKeypad(std::function<void(QChar)> onDigit, std::function<void()> onBackspace,
              std::function<void()> onFingerprint, QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"pin-keypad"_s);
        setLayoutDirection(Qt::LeftToRight);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(2 * kCellMargin);
        const QString order = u"1234567890"_s;
        for (int i = 0; i < order.size(); ++i) {
            const QChar digit = order.at(i);
            auto* key = new DigitKey(digit, this);
            connect(key, &QAbstractButton::clicked, this, [onDigit, digit] { onDigit(digit); });
            // The index gives the cell for 1 to 9: 6 has index 5, so row 5 / 3 = 1 and column 5 %
            // 3 = 2. 0 has index 9, which would land in row 3, column 0, the fingerprint's cell,
            // so it is placed by hand.
            if (digit == u'0') {
                grid->addWidget(key, 3, 1);
            } else {
                grid->addWidget(key, i / 3, i % 3);
            }
            _digitKeys.push_back(key);
        }
        _fingerprint = new IconButton(Icon(u"fingerprint"_s, IconStyle::filled), 28, kCell, this);
        _fingerprint->setObjectName(u"pin-key-fingerprint"_s);
        _fingerprint->setColorRole(theme_color::onSurface);
        _fingerprint->setCursor(Qt::PointingHandCursor);
        connect(_fingerprint, &QAbstractButton::clicked, this,
                [onFingerprint] { onFingerprint(); });
        grid->addWidget(_fingerprint, 3, 0);
        _backspace = new IconButton(Icon(u"backspace"_s, IconStyle::outlined), 28, kCell, this);
        _backspace->setObjectName(u"pin-key-backspace"_s);
        _backspace->setColorRole(theme_color::onSurface);
        _backspace->setCursor(Qt::PointingHandCursor);
        connect(_backspace, &QAbstractButton::clicked, this, [onBackspace] { onBackspace(); });
        grid->addWidget(_backspace, 3, 2);
        // The empty cell keeps its width, so 0 stays centred without the fingerprint key.
        grid->setColumnMinimumWidth(0, kCell);
    }

    void setFingerprintShown(bool shown) { _fingerprint->setVisible(shown); }
    void setTexts(const QString& fingerprint, const QString& backspace) {
        _fingerprint->setLabel(fingerprint);
        _backspace->setLabel(backspace);
    }

private:
    QList<DigitKey*> _digitKeys;
    IconButton* _fingerprint;
    IconButton* _backspace;
};

// Builds the column from the lock icon down to the forgotten-PIN button. The stretches above the
// icon and below the message share the spare height, which keeps the keypad at the bottom.
PinLockScreen::PinLockScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"PinLockScreen"_s);
    // The screen itself can hold the focus, so a PIN can be typed on the keyboard without
    // selecting a key first.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    auto* icon = new IconView(Icon(u"lock"_s, IconStyle::outlined), 56, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    _title = new ThemedLabel({}, TextStyle::titleLarge, this);
    _title->setTextStyle(TextStyle::titleLarge, 600);
    _title->setObjectName(u"pin-lock-title"_s);
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    column->addWidget(_title);
    column->addSpacing(24);

    _dots = new PinDots(this);
    column->addWidget(_dots, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* message = new ThemedLabel({}, TextStyle::bodyMedium, this);
    message->setColorRole(theme_color::error);
    message->setObjectName(u"pin-lock-message"_s);
    message->setAlignment(Qt::AlignCenter);
    // The height is fixed so that the dots and the keypad stay put when the message comes and
    // goes.
    message->setFixedHeight(24);
    _message = message;
    column->addWidget(_message);
    column->addStretch(1);

    _keypad = new PinKeypad(
        [this](QChar digit) { _onDigit(digit); }, [this] { _onBackspace(); },
        [this] { fireAndForget(_biometricAttempt(), u"PinLockScreen.biometric"_s); }, this);
    column->addWidget(_keypad, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    _forgot = new QPushButton(this);
    _forgot->setObjectName(u"pin-lock-forgot"_s);
    _forgot->setProperty("variant", u"text"_s);
    _forgot->setCursor(Qt::PointingHandCursor);
    connect(_forgot, &QPushButton::clicked, this,
            [this] { fireAndForget(_onForgotPin(), u"PinLockScreen.forgotPin"_s); });
    column->addWidget(_forgot, 0, Qt::AlignHCenter);

    // Comes last because it writes to the title, the keypad and the forgotten-PIN button, which
    // must exist by then.
    _applyTexts();
}

// Binds the provider only while _lock is null, so a repeated show does not connect _refresh twice.
// The focus is taken again at each show, and the biometric try is offered again, though
// _maybeBiometric lets only one through.
void PinLockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_lock) {
        _lock = &providerOf<LockProvider>(this);
        connect(_lock, &LockProvider::changed, this, &PinLockScreen::_refresh);
        // The signal tells only of later changes, so the fingerprint key needs this call to match
        // the setting from the start.
        _refresh();
    }
    setFocus(Qt::OtherFocusReason);
    // After the first frame, so the prompt opens over a drawn lock screen.
    QTimer::singleShot(
        0, this, [this] { fireAndForget(_maybeBiometric(), u"PinLockScreen.maybeBiometric"_s); });
}

// Feeds typed keys into the same two methods as the keypad. Digits are matched by the text and not
// the key code, so the numeric pad and layouts that need Shift for digits work too. Only 0 to 9 of
// ASCII pass; digits of other scripts go to the base class.
void PinLockScreen::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9') {
        _onDigit(text.at(0));
        return;
    }
    // The entry has no cursor, so Delete can only mean the last digit, just as Backspace does.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        _onBackspace();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinLockScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _applyTexts();
    }
}

// Sets the texts that do not depend on the entry. The wrong-PIN message is not among them: it is
// chosen at the failure and kept in _messageText.
void PinLockScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    _title->setText(t->lockEnterPin());
    setScreenName(this, t->lockEnterPin());
    _forgot->setText(t->lockForgotPin());
    _forgot->setAccessibleName(t->lockForgotPin());
    _keypad->setTexts(t->lockBiometric(), t->lockBackspace());
}

// Copies the whole state to the children whatever has changed, so callers set the fields first and
// then call this. It is also the slot for the provider's changed signal, so it must only read the
// entry. Without a provider the fingerprint key is hidden.
void PinLockScreen::_refresh() {
    _keypad->setFingerprintShown(_lock && _lock->biometricEnabled());
    _dots->setFilled(static_cast<int>(_digits.size()));
    _dots->setShifted(_shaking);
    _message->setText(_messageText);
}

// A digit that arrives during a check is dropped, not queued, so the dots keep showing the PIN
// being tried. The shift after a wrong PIN does not block input, since _digits is already empty
// then.
void PinLockScreen::_onDigit(QChar digit) {
    if (_busy || _digits.size() >= kMaxDigits) {
        return;
    }
    _digits.append(digit);
    _messageText.clear();
    _refresh();
    if (_digits.size() >= kMinDigits) {
        fireAndForget(_maybeSubmit(), u"PinLockScreen.check"_s);
    }
}

// Taking a digit away starts no check: going from 12345 back to 1234 does not try 1234 again.
void PinLockScreen::_onBackspace() {
    if (_busy || _digits.isEmpty()) {
        return;
    }
    _digits.chop(1);
    _messageText.clear();
    _refresh();
}

// Tries the entry as it stands. For the PIN 123456 it runs three times: 1234 and 12345 fail
// without a sign and stay in place, then 123456 unlocks and the entry is cleared.
QCoro::Task<> PinLockScreen::_maybeSubmit() {
    // Unlocking can remove this screen before the wait ends. The pointer is then null, and no
    // member may be touched.
    QPointer self(this);
    if (_busy || !_lock) {
        co_return;
    }
    // A copy, so that the length tested after the wait is that of the entry that was tried.
    const QString pin = _digits;
    // A QCoro task runs at once up to its first wait, so the flag is already set when the next key
    // press comes in.
    _busy = true;
    const bool unlocked = co_await _lock->tryUnlockWithPin(pin);
    if (!self) {
        co_return;
    }
    // Cleared before the outcomes part, or a failed try would leave the keypad and the keyboard
    // dead.
    _busy = false;
    if (unlocked) {
        _digits.clear();
        _refresh();
        co_return;
    }
    if (pin.size() < kMaxDigits) {
        // A shorter entry may be the start of a longer PIN: no sign of the failure.
        co_return;
    }
    // The dots empty and shift at the same time, so the next try can begin at once.
    _shaking = true;
    _messageText = AppLocalizations::of(this)->lockWrongPin();
    _digits.clear();
    _refresh();
    // With the screen as context, the call is dropped if the screen is gone by then. Only the
    // shift ends here; the message stays until the next digit.
    QTimer::singleShot(shakeDuration, this, [this] {
        _shaking = false;
        _refresh();
    });
}

// Opens the prompt unasked at most once in the life of the screen; after that it takes the
// fingerprint key. The one try is used up even when biometrics are off, so turning them on later
// raises no prompt.
QCoro::Task<> PinLockScreen::_maybeBiometric() {
    if (_autoAttempted || !_lock) {
        co_return;
    }
    // Set before the wait, so that a second show while the prompt is open does not start another.
    _autoAttempted = true;
    if (_lock->biometricEnabled()) {
        co_await _biometricAttempt();
    }
}

// Serves both the automatic try and the fingerprint key. It leaves _busy alone and touches nothing
// of the screen after the wait, so it needs no QPointer.
QCoro::Task<> PinLockScreen::_biometricAttempt() {
    if (!_lock) {
        co_return;
    }
    // A refused or cancelled prompt leaves the keypad as it was; a confirmed one unlocks and the
    // gate removes this screen.
    co_await _lock->tryUnlockWithBiometric(AppLocalizations::of(this)->lockUnlockReason());
}

QCoro::Task<> PinLockScreen::_onForgotPin() {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    ConfirmOptions options(t->lockForgotPinTitle(), t->lockForgotPinBody(),
                           t->lockForgotPinConfirm(), t->cancel());
    const bool yes = co_await confirm(this, options);
    // Tested before the providers are looked up, because that search needs a living widget.
    if (!self || !yes) {
        co_return;
    }
    // Looked up now: the account and the tunnel outlive the window that shows this screen.
    AccountProvider& account = providerOf<AccountProvider>(this);
    TunnelProvider& tunnel = providerOf<TunnelProvider>(this);
    LockProvider& lock = providerOf<LockProvider>(this);
    // Nothing of the screen is used after this wait, as the sign-out may lead to its removal.
    co_await performSignOut(account, tunnel, &lock);
}
