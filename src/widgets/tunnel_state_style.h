#pragma once

#include "services/engine/tunnel_state.h"

#include <QColor>
#include <QString>

class AppLocalizations;
class TavrikTheme;

// How a tunnel state reads wherever it is shown: its words and the colour that tells it (muted at
// rest, amber while changing, green when up, the error colour on failure).
namespace tunnel_state_style {

QString stateText(TunnelState state, const AppLocalizations& t);
QColor stateColor(TunnelState state, const TavrikTheme& theme);

} // namespace tunnel_state_style
