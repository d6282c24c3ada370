/*
 * Compares the whole text exactly, so letter case and spaces count.
 */
#include "services/tunnel/split_tunnel_rules.h"

bool isDirectAll(const QString& mode) {
    return mode == QLatin1String("direct_all") || mode == QLatin1String("include");
}
