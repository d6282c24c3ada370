/*
 * Draws a small rounded chip whose colours and mark follow one state. A caller works out the state
 * with stateFor and hands it to setState, which stores it, refreshes the child widgets through
 * _apply and tells assistive technology what changed. The background is painted from the same
 * state in paintEvent, so fill and _foreground must stay matched for each state. A theme change
 * runs _apply again through the binding made in the constructor.
 */
#include "screens/measure/phase_chip.h"

#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/spinner.h"
#include "toolkit/themed_label.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

// A chip is read as its phase's name with where the measurement stands in it: under way (busy)
// or measured (checked); its label and marks beneath it are not read again.
class PhaseChipAccessible : public QAccessibleWidget {
public:
    explicit PhaseChipAccessible(PhaseChip* chip)
        : QAccessibleWidget(chip, QAccessible::StaticText) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const PhaseChipState chip = static_cast<const PhaseChip*>(widget())->state();
        state.busy = chip == PhaseChipState::active;
        state.checkable = true;
        state.checked = chip == PhaseChipState::done;
        return state;
    }
    // No children are reported, so the label and marks stay hidden from a reader, and the chip's
    // own accessible name has to carry the text.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* phaseChipFactory(const QString&, QObject* object) {
    if (auto* chip = qobject_cast<PhaseChip*>(object)) {
        return new PhaseChipAccessible(chip);
    }
    // Null tells Qt that this factory does not handle the object, which leaves it to the others.
    return nullptr;
}

} // namespace

PhaseChip::PhaseChip(QWidget* parent)
    : QWidget(parent) {
    // The initialiser of a static local runs once, so the factory is installed with the first chip
    // and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(phaseChipFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    _spinner = new Spinner(this, 10, 2);
    _check = new IconView(Icon(u"check"_s, IconStyle::filled), 14, this);
    _label = new ThemedLabel({}, TextStyle::labelSmall, this);
    _label->setTextStyle(TextStyle::labelSmall, 600);
    row->addWidget(_spinner, 0, Qt::AlignVCenter);
    row->addWidget(_check, 0, Qt::AlignVCenter);
    row->addWidget(_label, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Bound last, because _apply uses the spinner, the check mark and the label.
    bindTheme(this, [this](const TavrikTheme&) { _apply(); });
}

// The comparison chip < phase rests on the order of the enumerators, so the measured phases must
// be declared in the order in which they run. Idle and error are sorted out first, so their place
// in the enumeration does not matter. While upload runs, for instance, the download chip is done
// and the upload chip active.
PhaseChipState PhaseChip::stateFor(SpeedTestPhase chip, SpeedTestPhase phase, bool running) {
    if (!running || phase == SpeedTestPhase::idle || phase == SpeedTestPhase::error) {
        return State::idle;
    }
    if (phase == SpeedTestPhase::done || chip < phase) {
        return State::done;
    }
    return chip == phase ? State::active : State::idle;
}

void PhaseChip::setState(State state) {
    if (state == _state) {
        return;
    }
    QAccessible::State changed;
    // The flags name what changes, not the new values, so they must be worked out before _state is
    // overwritten. Going from active to done sets both busy and checked; going from idle to active
    // sets busy alone.
    changed.busy = state == State::active || _state == State::active;
    changed.checked = state == State::done || _state == State::done;
    _state = state;
    _apply();
    // Sent after _state is stored, so a reader that asks back on the event finds the new state.
    if (QAccessible::isActive()) {
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PhaseChip::setText(const QString& text) {
    _label->setText(text);
    setAccessibleName(text);
}

QColor PhaseChip::fill() const {
    const ColorScheme& c = TavrikTheme::of(this).colors;
    switch (_state) {
    case State::active:
        return c.primary;
    case State::done:
        return c.primaryContainer;
    case State::idle:
        break;
    }
    return c.surfaceContainerHighest();
}

void PhaseChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, fill());
}

QColor PhaseChip::_foreground(const TavrikTheme& theme) const {
    switch (_state) {
    case State::active:
        return theme.colors.onPrimary;
    case State::done:
        return theme.colors.onPrimaryContainer;
    case State::idle:
        break;
    }
    return theme.colors.onSurfaceVariant;
}

void PhaseChip::_apply() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    // The label gets a function of the theme, while the spinner and the check mark get a finished
    // colour that holds for the current theme only.
    _label->setColorRole([this](const TavrikTheme& t) { return _foreground(t); });
    _spinner->setColor(_foreground(theme));
    _check->setColor(_foreground(theme));
    _spinner->setVisible(_state == State::active);
    _check->setVisible(_state == State::done);
    // The children are already up to date; this repaints the chip's own background, which depends
    // on _state as well.
    update();
}
