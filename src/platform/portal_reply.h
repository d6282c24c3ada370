#pragma once

#include <QVariant>

// A desktop portal's setting without the variant wrappers around it: its ReadOne answers one, the
// older Read two.
QVariant unwrapPortalValue(QVariant value);
