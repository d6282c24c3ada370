#pragma once

#include "services/account/records/location_records.h"
#include "services/routing/auto_routing_pref.h"
#include "toolkit/card.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class Chip;
class PaintedButton;
class RovingFocus;
class SegmentedButton;
class ThemedLabel;

// The filter of automatic exit choice, in the locations view above the country cards: through
// which countries the automatic choice may leave (any, only the chosen ones, all but the chosen
// ones) and the user's own country, which is only ever an entry. The card keeps nothing of its
// own: every change builds a new preference and hands it to the change action, and the view gives
// the card the stored preference back. Switching to "any" hides the country chips and keeps the
// chosen countries.
class AutoFilterCard : public Card {
    Q_OBJECT

public:
    using Change = std::function<void(AutoRoutingPref)>;

    explicit AutoFilterCard(Change onChange, QWidget* parent = nullptr);

    // The countries as the locations view shows them (best score first), one chip each.
    void setCountries(const QList<LocationCountry>& countries);
    void setPref(const AutoRoutingPref& pref);
    const AutoRoutingPref& pref() const { return _pref; }

    // Adds the code (lower-cased) to the chosen countries, or takes it out when it is there.
    void _toggleCountry(const QString& code);
    // Asks for the home country in the picker; cancelling changes nothing.
    QCoro::Task<> _pickHome();

private:
    void _retranslate();
    void _refresh();
    void _buildChips();

    Change _onChange;
    AutoRoutingPref _pref;
    QList<LocationCountry> _countries;
    bool _chipsBuilt = false;

    ThemedLabel* _title;
    ThemedLabel* _subtitle;
    SegmentedButton* _mode;
    ThemedLabel* _pickLabel;
    QWidget* _chipBox;
    QList<QPointer<Chip>> _chips;
    RovingFocus* _chipFocus;
    PaintedButton* _home;
};
