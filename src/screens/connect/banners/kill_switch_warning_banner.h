#pragma once

#include "screens/connect/banners/banner_frame.h"
#include "services/engine/tunnel_state.h"

#include <qcoro/qcorotask.h>

class BannerCard;
class IconView;
class QLabel;
class QPushButton;
class ThemedLabel;
class TunnelProvider;

// The first banner over the connect screen, for the two times the kill switch does not do what
// the user expects. Unarmed (the last statistics frame has the kill switch on but not armed,
// whatever the setting and the state): nothing is blocked; it says so with the engine's reason.
// Traffic blocked (the setting is on and the tunnel is neither connected nor connecting): it
// explains why and offers to switch the kill switch off, which only a confirmed "yes" does.
// Otherwise it is hidden. It follows the tunnel.
class KillSwitchWarningBanner : public BannerFrame {
    Q_OBJECT

public:
    enum class Kind { none, unarmed, blocked };

    explicit KillSwitchWarningBanner(TunnelProvider& tunnel, QWidget* parent = nullptr);

    // Which banner the tunnel calls for: whether its last statistics frame has the kill switch on
    // but not armed, whether the kill-switch setting is on, and its state.
    static Kind kindFor(bool unarmed, bool killSwitchOn, TunnelState state);
    Kind kind() const { return _kind; }

protected:
    void refresh() override;

private:
    // The explanation, from which the user may go on to the confirmation.
    QCoro::Task<> _explain();
    // Asks; only a yes switches the kill switch off.
    QCoro::Task<> _confirmDisable();

    TunnelProvider& _tunnel;
    Kind _kind = Kind::none;
    BannerCard* _card;
    IconView* _icon;
    ThemedLabel* _title;
    ThemedLabel* _body;
    QLabel* _reason;
    QWidget* _actions;
    QPushButton* _explainButton;
    QPushButton* _disableButton;
};
