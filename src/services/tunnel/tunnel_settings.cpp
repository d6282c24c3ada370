/*
 * Gives each auto-connect decision a fixed text that matches its enumerator.
 */
#include "services/tunnel/tunnel_settings.h"

QString autoConnectDecisionName(AutoConnectDecision decision) {
    switch (decision) {
    case AutoConnectDecision::notArmed:
        return QStringLiteral("notArmed");
    case AutoConnectDecision::disabled:
        return QStringLiteral("disabled");
    case AutoConnectDecision::noConfig:
        return QStringLiteral("noConfig");
    case AutoConnectDecision::busy:
        return QStringLiteral("busy");
    case AutoConnectDecision::start:
        return QStringLiteral("start");
    }
    // Reached only by a value outside the enumerators, which yields a null string.
    return {};
}
