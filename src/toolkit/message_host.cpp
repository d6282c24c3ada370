/*
 * Shows one message at a time in a bubble at the bottom of a window, until a timer runs out or its
 * action button is clicked. showMessage creates the bubble on first use and then reuses it: it
 * sets text and action, places and raises the bubble, fades it in and starts the timer. _dismiss
 * clears the message's state at once, while the bubble fades out and is hidden when the fade ends.
 * An event filter on the window places the bubble again after a resize.
 */
#include "toolkit/message_host.h"

#include "theme/tavrik_theme.h"
#include "toolkit/motion.h"
#include "toolkit/start_end_margins.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

constexpr int kMaxWidth = 560;
constexpr int kMargin = 16;
constexpr qreal kRadius = 12;

// The bubble as assistive technology meets it: a notification, which screen readers speak as it
// becomes showing without moving the focus, named by the message it holds.
class MessageBubbleAccessible : public QAccessibleWidget {
public:
    explicit MessageBubbleAccessible(QWidget* bubble)
        : QAccessibleWidget(bubble, QAccessible::Notification) {}
};

// Declared ahead because the bubble's constructor installs it, while its body needs the complete
// MessageBubble for the cast.
QAccessibleInterface* messageBubbleFactory(const QString&, QObject* object);

} // namespace

// The floating card of the message: text at the start, the action button at the end.
class MessageBubble : public QWidget {
public:
    explicit MessageBubble(QWidget* parent)
        : QWidget(parent)
        , _text(new QLabel(this))
        , _button(new QPushButton(this))
        , _opacity(new QGraphicsOpacityEffect(this))
        , _fade(new QPropertyAnimation(_opacity, "opacity", this)) {
        static const bool factoryInstalled = [] {
            QAccessible::installFactory(messageBubbleFactory);
            return true;
        }();
        Q_UNUSED(factoryInstalled);
        setObjectName(QStringLiteral("message"));
        setAccessibleName(QString());
        auto* layout = new QHBoxLayout(this);
        setStartEndMargins(layout, QMargins(16, 6, 8, 6));
        layout->setSpacing(8);
        _text->setObjectName(QStringLiteral("message-text"));
        _text->setWordWrap(true);
        // Markup in a message is shown as typed, not interpreted.
        _text->setTextFormat(Qt::PlainText);
        _text->setMinimumHeight(36);
        _button->setObjectName(QStringLiteral("message-action"));
        _button->setProperty("variant", QStringLiteral("text"));
        _button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(_text, 1);
        layout->addWidget(_button);
        setGraphicsEffect(_opacity);
        _fade->setDuration(int(Motion::kMessageFade.count()));
        connect(_fade, &QPropertyAnimation::finished, this, [this] {
            // A fade-in finishes here too, so the opacity tells them apart. Without the hide, a
            // fully faded bubble would still lie over the window and take clicks.
            if (_opacity->opacity() == 0.0) {
                hide();
            }
        });
    }

    QLabel* text() const { return _text; }
    QPushButton* button() const { return _button; }

    void fadeTo(qreal opacity) {
        // Stopping midway does not emit finished, so a bubble called back during its fade-out is
        // not hidden.
        _fade->stop();
        if (!Motion::enabled()) {
            // No animation runs here, so finished will not come and the visibility is set
            // directly.
            _opacity->setOpacity(opacity);
            setVisible(opacity > 0);
            return;
        }
        show();
        // Starts from the present opacity: a message that arrives when the fade-out has reached
        // 0.4 goes from 0.4 up to 1 without a flash.
        _fade->setStartValue(_opacity->opacity());
        _fade->setEndValue(opacity);
        _fade->start();
    }

    // Run by showMessage for every message, so colours and font are those of the theme at that
    // moment.
    void applyTheme() {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPalette palette = _text->palette();
        palette.setColor(QPalette::WindowText, theme.messageText);
        _text->setPalette(palette);
        _text->setFont(theme.font(TextStyle::bodyMedium));
        _button->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.primary.name()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::of(this).messageBackground);
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }

private:
    QLabel* _text;
    QPushButton* _button;
    QGraphicsOpacityEffect* _opacity;
    QPropertyAnimation* _fade;
};

namespace {

QAccessibleInterface* messageBubbleFactory(const QString&, QObject* object) {
    if (auto* bubble = dynamic_cast<MessageBubble*>(object)) {
        return new MessageBubbleAccessible(bubble);
    }
    return nullptr;
}

} // namespace

MessageHost::MessageHost(QWidget* window)
    : QObject(window)
    , _window(window) {
    setObjectName(QStringLiteral("message-host"));
    // Starting the timer again restarts it, so a message that replaces another gets its full
    // duration.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &MessageHost::_dismiss);
    window->installEventFilter(this);
}

MessageHost::~MessageHost() {
    // The bubble is a child of the window, not of the host. If the window has already deleted it,
    // the QPointer is null and this does nothing.
    delete _bubble;
}

MessageHost* MessageHost::of(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    const QWidget* window = widget->window();
    return window ? window->findChild<MessageHost*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void MessageHost::showMessage(const QString& text, std::chrono::milliseconds duration,
                              std::optional<MessageAction> action) {
    if (!_bubble) {
        _bubble = new MessageBubble(_window);
        // Connected once, along with the new bubble; connecting for each message would make one
        // click run the handler several times.
        connect(_bubble->button(), &QPushButton::clicked, this, [this] {
            // Taken before the message goes, so the callback may show the next one.
            std::optional<MessageAction> taken = std::exchange(_action, std::nullopt);
            _dismiss();
            if (taken && taken->callback) {
                taken->callback();
            }
        });
    }
    _action = std::move(action);
    _bubble->applyTheme();
    _bubble->text()->setText(text);
    _bubble->setAccessibleName(text);
    _bubble->button()->setVisible(_action.has_value());
    if (_action) {
        _bubble->button()->setText(_action->label);
    }
    _shown = true;
    // Comes after text, font and button are set, because the height is measured from them.
    _place();
    raise();
    // A bubble coming up is announced by its showing; one already up (another message shown, or
    // the last one fading out) shows the new message as if it came up again, so it is heard too.
    const bool up = _bubble->isVisible();
    // This shows the bubble, so its visibility had to be read before; afterwards a new bubble
    // would look as if it had been up already.
    _bubble->fadeTo(1.0);
    _timer.start(duration);
    if (up && QAccessible::isActive()) {
        QAccessibleEvent gone(_bubble, QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&gone);
        QAccessibleEvent shown(_bubble, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

QString MessageHost::currentText() const {
    return _shown && _bubble ? _bubble->text()->text() : QString();
}

void MessageHost::raise() {
    if (_bubble) {
        _bubble->raise();
    }
}

void MessageHost::_dismiss() {
    // After a click on the button the timer is still running and would dismiss a second time.
    _timer.stop();
    _action.reset();
    _shown = false;
    if (_bubble) {
        _bubble->fadeTo(0.0);
    }
}

void MessageHost::_place() {
    if (!_bubble) {
        return;
    }
    // A window 800 wide gives a bubble of 560 at x = 120, and one 400 wide gives 368 at x = 16;
    // below 32 the width stays at 0 instead of going negative.
    const int width = std::max(0, std::min(kMaxWidth, _window->width() - 2 * kMargin));
    // Applies pending layout changes, so the height below belongs to the new text and button.
    _bubble->layout()->activate();
    // The text wraps, so a narrower bubble may need to be higher.
    const int height = _bubble->hasHeightForWidth() ? _bubble->heightForWidth(width)
                                                    : _bubble->sizeHint().height();
    _bubble->setGeometry((_window->width() - width) / 2, _window->height() - kMargin - height,
                         width, height);
}

bool MessageHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        // The window already has its new size when this event arrives.
        _place();
    }
    return QObject::eventFilter(watched, event);
}
