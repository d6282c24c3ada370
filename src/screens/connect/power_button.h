#pragma once

#include "screens/connect/abstract_power_button.h"

#include <QWidget>

#include <functional>

// The connect screen's power button: the logo button under the built-in brand, the plain ring
// button under a partner's (RuntimeBrand::isPartner). Either runs `onPressed` when pressed, and is
// announced as the button "cnPowerLabel" with the state's words read after its name.
class PowerButton : public QWidget {
    Q_OBJECT

public:
    PowerButton(TunnelState state, std::function<void()> onPressed, bool partner,
                QWidget* parent = nullptr);

    TunnelState state() const { return _state; }
    void setState(TunnelState state);

    bool isPartner() const { return _partner; }
    // Swaps the button for the other kind, which starts from the current state.
    void setPartner(bool partner);

    // The control itself (objectName "logo-power-button" or "partner-power-button").
    AbstractPowerButton* button() const { return _button; }
    // The room the button keeps around its visible square for its light: a host may lay its
    // gaps over it.
    int glowMargin() const;

private:
    void _build();
    void _refreshTexts();

    TunnelState _state;
    std::function<void()> _onPressed;
    bool _partner;
    AbstractPowerButton* _button = nullptr;
};
