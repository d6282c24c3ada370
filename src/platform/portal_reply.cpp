/*
 * Peels off QDBusVariant layers until none is left; a bare value passes through unchanged.
 */
#include "platform/portal_reply.h"

#include <QDBusVariant>

QVariant unwrapPortalValue(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}
