#pragma once

#include <QVariant>

// A desktop portal's setting without the variant wrappers around it: its ReadOne answers one, the
// older Read two.
QVariant unwrapPortalValue(QVariant value);

// Whether a portal's value is an integer of any width: a text or a truth value that would convert
// to one is not.
inline bool isPortalInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}
