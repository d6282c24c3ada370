#include "toolkit/busy_button.h"

#include "core/async/fire_and_forget.h"
#include "theme/tavrik_theme.h"
#include "toolkit/motion.h"
#include "toolkit/spinner.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
constexpr int kSpinnerSize = 20;
constexpr qreal kSpinnerStroke = 2;
// One frame at 60 Hz, as the spinner widget turns.
constexpr std::chrono::milliseconds kFrame{16};
} // namespace

BusyButton::BusyButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent)
    , _spinner(new Spinner(this, kSpinnerSize, kSpinnerStroke))
    , _spinnerDiameter(kSpinnerSize)
    , _spinnerStroke(kSpinnerStroke)
    , _label(label) {
    _spinner->resize(kSpinnerSize, kSpinnerSize);
    _spinner->hide();
    _frames.setTimerType(Qt::PreciseTimer);
    _frames.setInterval(kFrame);
    connect(&_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    _clock.start();
    connect(this, &QPushButton::clicked, this, &BusyButton::trigger);
}

void BusyButton::setOperation(Operation operation) {
    _operation = std::move(operation);
}

void BusyButton::trigger() {
    if (isBusy() || !_operation) {
        return;
    }
    fireAndForget(_run(this, _operation), objectName());
}

QCoro::Task<> BusyButton::_run(QPointer<BusyButton> self, Operation operation) {
    self->_running = true;
    self->_refresh();
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->_running = false;
        self->_refresh();
    }
    if (failure) {
        // On to the log through fire-and-forget.
        std::rethrow_exception(failure);
    }
}

void BusyButton::setSpinnerColor(std::optional<QColor> color) {
    _spinnerColor = std::move(color);
    _refresh();
}

void BusyButton::setBusy(bool busy) {
    _busy = busy;
    _refresh();
}

void BusyButton::setLabel(const QString& label) {
    if (!_shownBusy) {
        setText(label);
        return;
    }
    _label = label;
    setAccessibleName(label);
}

void BusyButton::setBusyText(const QString& text) {
    const bool shownNow = _shownBusy && this->text() == _busyText;
    _busyText = text;
    if (shownNow) {
        QPushButton::setText(text);
    }
    _refresh();
}

void BusyButton::setSpinnerSize(int diameter, qreal strokeWidth) {
    _spinnerDiameter = diameter;
    _spinnerStroke = strokeWidth;
    _spinner->setDiameter(diameter);
    _spinner->setStrokeWidth(strokeWidth);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    update();
}

bool BusyButton::showsSpinner() const {
    return _shownBusy;
}

QColor BusyButton::_spinnerInk() const {
    const QString variant = property("variant").toString();
    const bool filled = variant == QLatin1String("filled") || variant == QLatin1String("danger");
    const TavrikTheme& theme = TavrikTheme::of(this);
    // A busy button is disabled, so a filled one shows the grey fill of a disabled button.
    return _spinnerColor.value_or(filled ? TavrikTheme::withOpacity(theme.colors.onSurface, 0.6)
                                         : theme.colors.primary);
}

void BusyButton::_refresh() {
    const bool busy = isBusy();
    if (busy) {
        if (!_shownBusy) {
            _label = text();
            // The button keeps the size its label gave it.
            _minimumWhenIdle = minimumSize();
            setMinimumSize(QPushButton::sizeHint().expandedTo(_minimumWhenIdle));
            _shownBusy = true;
        } else if (text() != _busyText) {
            // A label set while busy is the one to come back.
            _label = text();
        }
        if (!_label.isEmpty()) {
            setAccessibleName(_label);
        }
        if (text() != _busyText) {
            QPushButton::setText(_busyText);
        }
    } else if (_shownBusy) {
        _shownBusy = false;
        setMinimumSize(_minimumWhenIdle);
        // Only the label the busy look took is given back (a button may get its label later).
        if (text() == _busyText) {
            QPushButton::setText(_label);
        }
    }
    // A disabled button would push the focus on to the next control (which a key could then
    // trigger while busy); it is parked and comes back here instead, unless the operation gave
    // it to a control of its own meanwhile (the field a refusal is about).
    if (busy && hasFocus()) {
        _refocus = true;
        clearFocus();
    }
    setEnabled(!busy);
    if (!busy && _refocus) {
        _refocus = false;
        // Back here also from the page around it, which a click beside a control gives it to.
        const QWidget* now = window()->focusWidget();
        if (isVisible() && (!now || now->isAncestorOf(this))) {
            setFocus(Qt::OtherFocusReason);
        }
    }
    _spinner->setColor(_spinnerInk());
    _spinner->setVisible(busy && _busyText.isEmpty());
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    if (_showsBusyText() && Motion::enabled()) {
        _frames.start();
    } else {
        _frames.stop();
    }
    update();
}

void BusyButton::paintEvent(QPaintEvent* event) {
    if (!_shownBusy) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // While busy only the busy look is drawn: never the icon, nor a label set meanwhile.
    option.text = _busyText;
    option.icon = QIcon();
    if (!_busyText.isEmpty()) {
        // The spinner takes the icon's place, so the style lays it out at the start of the text
        // in either direction.
        const QSize side(_spinnerDiameter, _spinnerDiameter);
        const qreal ratio = devicePixelRatioF();
        QPixmap frame(side * ratio);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter arc(&frame);
        Spinner::paintArc(arc, QRectF(QPointF(0, 0), QSizeF(side)), _spinnerInk(), _spinnerStroke,
                          _clock.elapsed());
        arc.end();
        // Given for the disabled mode too, or the style would grey the frame out.
        option.icon.addPixmap(frame, QIcon::Normal);
        option.icon.addPixmap(frame, QIcon::Disabled);
        option.iconSize = side;
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}
