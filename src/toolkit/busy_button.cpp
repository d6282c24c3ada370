#include "toolkit/busy_button.h"

#include "core/async/fire_and_forget.h"
#include "theme/tavrik_theme.h"
#include "toolkit/spinner.h"

#include <QPointer>

namespace {
constexpr int kSpinnerSize = 20;
constexpr qreal kSpinnerStroke = 2;
} // namespace

BusyButton::BusyButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent)
    , _spinner(new Spinner(this, kSpinnerSize, kSpinnerStroke))
    , _label(label) {
    _spinner->resize(kSpinnerSize, kSpinnerSize);
    _spinner->hide();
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

void BusyButton::setLabel(const QString& label) {
    _label = label;
    setAccessibleName(label);
    if (!isBusy()) {
        setText(label);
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

void BusyButton::_refresh() {
    const bool busy = isBusy();
    if (busy && !text().isEmpty()) {
        _label = text();
        setAccessibleName(_label);
        // The button keeps the size its label gave it.
        _minimumWhenIdle = minimumSize();
        setMinimumSize(QPushButton::sizeHint().expandedTo(_minimumWhenIdle));
        setText(QString());
    } else if (!busy && text().isEmpty() && !_label.isEmpty()) {
        // Only a label the spinner took is given back (a button may get its label later).
        setMinimumSize(_minimumWhenIdle);
        setText(_label);
    }
    // A disabled button would push the focus on to the next control (which a key could then
    // trigger while busy); it is parked and comes back here instead.
    if (busy && hasFocus()) {
        _refocus = true;
        clearFocus();
    }
    setEnabled(!busy);
    if (!busy && _refocus) {
        _refocus = false;
        if (isVisible()) {
            setFocus(Qt::OtherFocusReason);
        }
    }
    const QString variant = property("variant").toString();
    const bool filled = variant == QLatin1String("filled") || variant == QLatin1String("danger");
    const TavrikTheme& theme = TavrikTheme::of(this);
    // A busy button is disabled, so a filled one shows the grey fill of a disabled button.
    _spinner->setColor(_spinnerColor.value_or(
        filled ? TavrikTheme::withOpacity(theme.colors.onSurface, 0.6) : theme.colors.primary));
    _spinner->setVisible(busy);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}
