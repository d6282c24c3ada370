/*
 * Holds one power button of either kind and passes state, presses and texts between it and the
 * host. The kind can change at run time: setPartner has _build delete the child and make the other
 * one, so a pointer taken from button() does not survive the swap. _state and _partner are kept
 * here because the new child is made from them.
 */
#include "screens/connect/power_button.h"

#include "l10n/app_localizations.h"
#include "screens/connect/logo_power_button.h"
#include "screens/connect/partner_power_button.h"
#include "toolkit/bindings.h"
#include "widgets/tunnel_state_style.h"

#include <QVBoxLayout>

PowerButton::PowerButton(TunnelState state, std::function<void()> onPressed, bool partner,
                         QWidget* parent)
    : QWidget(parent)
    , _state(state)
    , _onPressed(std::move(onPressed))
    , _partner(partner) {
    setObjectName(QStringLiteral("power-button"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Needs the layout installed above, and sets _button, which the text updates use.
    _build();
    bindTexts(this, [this](const AppLocalizations&) { _refreshTexts(); });
}

void PowerButton::setState(TunnelState state) {
    if (state == _state) {
        return;
    }
    _state = state;
    _button->setState(state);
    _refreshTexts();
}

void PowerButton::setPartner(bool partner) {
    if (partner == _partner) {
        return;
    }
    _partner = partner;
    _build();
}

int PowerButton::glowMargin() const {
    return _button->glowMargin();
}

void PowerButton::_build() {
    // Read before the delete, which takes the keyboard focus away with the old button; the new one
    // gets it back at the end.
    const bool hadFocus = _button != nullptr && _button->hasFocus();
    delete _button;
    if (_partner) {
        _button = new PartnerPowerButton(_state, this);
    } else {
        _button = new LogoPowerButton(_state, LogoPowerButton::kDefaultSize, this);
    }
    layout()->addWidget(_button);
    connect(_button, &QAbstractButton::clicked, this, [this] {
        if (_onPressed) {
            _onPressed();
        }
    });
    _refreshTexts();
    if (hadFocus) {
        _button->setFocus();
    }
}

void PowerButton::_refreshTexts() {
    // Also for a new button or state, when the window's catalogue may already be there.
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _button->setAccessibleName(t->cnPowerLabel());
        _button->setStateText(tunnel_state_style::stateText(_state, *t));
    }
}
