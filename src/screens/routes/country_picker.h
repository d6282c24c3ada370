#pragma once

#include "services/account/records/location_records.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The home-country picker: a dialog over `context`'s window with a scrolling list, first "not
// set", then one row per country of `countries` ordered by its name in the interface language
// (flag, name, a check mark on `homeCountry`, compared lower-cased). Completes with the chosen
// country's code as the list gives it, with "" for "not set", or with none when the dialog was
// cancelled or dismissed.
QCoro::Task<std::optional<QString>> showCountryPicker(QWidget* context,
                                                      QList<LocationCountry> countries,
                                                      std::optional<QString> homeCountry);
