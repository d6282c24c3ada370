#pragma once

#include "toolkit/card.h"

class AppLocalizations;
class HelpfulTitle;
class IconView;
class ListRow;
class ThemedLabel;
class ToggleSwitch;
class TunnelProvider;

// The settings card of the tunnel's two network settings: the DNS upstream (a row that opens a
// picker of the presets with a custom entry) and IPv6 blocking (a switch locked while the tunnel
// is connecting or connected, since it takes effect only at the next connect). Follows the
// tunnel's state and settings.
class NetworkSettingsSection : public Card {
    Q_OBJECT

public:
    // The tunnel must outlive the window.
    explicit NetworkSettingsSection(TunnelProvider& tunnel, QWidget* parent = nullptr);

    // Opens the DNS picker, as a tap on the DNS row does.
    void openDnsPicker();

protected:
    void changeEvent(QEvent* event) override;

private:
    void _applyTexts(const AppLocalizations& t);
    void _refresh();
    bool _locked() const;

    TunnelProvider& _tunnel;
    ListRow* _dnsRow;
    HelpfulTitle* _dnsTitle;
    ThemedLabel* _dnsValue;
    IconView* _dnsChevron;
    ListRow* _ipv6Row;
    HelpfulTitle* _ipv6Title;
    ToggleSwitch* _ipv6Switch;
};
