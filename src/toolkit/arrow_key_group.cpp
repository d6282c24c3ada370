/*
 * Makes a list of widgets a single Tab stop, with Up, Down, Home and End moving the focus inside
 * it. The group filters its widgets' events, and one index, _current, says which of them Tab
 * reaches. Keys, clicks and setCurrent all change that index and then reapply the focus policies,
 * so the two must change together.
 */
#include "toolkit/arrow_key_group.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

ArrowKeyGroup::ArrowKeyGroup(QObject* parent)
    : QObject(parent) {}

void ArrowKeyGroup::setWidgets(const QList<QWidget*>& widgets) {
    for (const QPointer<QWidget>& widget : std::as_const(_widgets)) {
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
    _widgets.clear();
    for (QWidget* widget : widgets) {
        _widgets.append(widget);
        widget->installEventFilter(this);
    }
    // The position is kept, not the widget: with _current at 4, a new list of three gives 2. An
    // empty list is handled apart, since clamp needs an upper bound no lower than 0.
    _current = widgets.isEmpty() ? 0 : std::clamp(_current, 0, int(widgets.size()) - 1);
    _applyPolicies();
}

// Null for an empty group, or once the current widget has been destroyed.
QWidget* ArrowKeyGroup::current() const {
    return _current < _widgets.size() ? _widgets[_current].data() : nullptr;
}

void ArrowKeyGroup::setCurrent(QWidget* widget) {
    for (int index = 0; index < _widgets.size(); ++index) {
        if (_widgets[index] == widget) {
            _current = index;
            _applyPolicies();
            return;
        }
    }
}

bool ArrowKeyGroup::containsFocus() const {
    return std::any_of(_widgets.cbegin(), _widgets.cend(), [](const QPointer<QWidget>& widget) {
        return widget && widget->hasFocus();
    });
}

void ArrowKeyGroup::focusCurrent() {
    if (QWidget* widget = current()) {
        widget->setFocus(Qt::OtherFocusReason);
    }
}

void ArrowKeyGroup::_applyPolicies() {
    for (int index = 0; index < _widgets.size(); ++index) {
        if (QWidget* widget = _widgets[index]) {
            // The others still take the focus from a click.
            widget->setFocusPolicy(index == _current ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }
}

void ArrowKeyGroup::_move(int index) {
    // Movement stops at the ends without wrapping: Up on the first gives -1 and changes nothing,
    // though the key is still consumed.
    if (index < 0 || index >= _widgets.size() || !_widgets[index]) {
        return;
    }
    // Set before the focus moves, so the FocusIn it causes finds the index already right.
    _current = index;
    _applyPolicies();
    _widgets[index]->setFocus(Qt::TabFocusReason);
}

bool ArrowKeyGroup::eventFilter(QObject* watched, QEvent* event) {
    int index = -1;
    for (int i = 0; i < _widgets.size(); ++i) {
        if (_widgets[i] == watched) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        if (index != _current) {
            _current = index;
            _applyPolicies();
        }
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations such as Shift+Down are left to the widget; the keypad flag alone doesn't
        // count.
        if (key->modifiers() & ~Qt::KeypadModifier) {
            break;
        }
        switch (key->key()) {
        case Qt::Key_Up:
            _move(index - 1);
            return true;
        case Qt::Key_Down:
            _move(index + 1);
            return true;
        case Qt::Key_Home:
            _move(0);
            return true;
        case Qt::Key_End:
            _move(int(_widgets.size()) - 1);
            return true;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
