#pragma once

#include "services/speed_test/speed_test_service.h"

#include <QWidget>

class IconView;
class Spinner;
class TavrikTheme;
class ThemedLabel;

// How a phase chip stands to the phase of the measurement under way.
enum class PhaseChipState { idle, active, done };

// One of the speed test's three phase chips (latency, download, upload): idle, active (with a
// spinner) or done (with a check mark).
class PhaseChip : public QWidget {
    Q_OBJECT

public:
    using State = PhaseChipState;

    explicit PhaseChip(QWidget* parent = nullptr);

    // The chip of `chip` while a run shows `phase`: the phases before the current one done, the
    // current one active, all done at the end; all idle when no run is under way.
    static State stateFor(SpeedTestPhase chip, SpeedTestPhase phase, bool running);

    State state() const { return _state; }
    void setState(State state);
    void setText(const QString& text);
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _foreground(const TavrikTheme& theme) const;
    void _apply();

    State _state = State::idle;
    Spinner* _spinner;
    IconView* _check;
    ThemedLabel* _label;
};
