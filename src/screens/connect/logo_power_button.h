#pragma once

#include "screens/connect/abstract_power_button.h"
#include "screens/connect/mark_painter.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <functional>

// The power button of the built-in brand: the logo's rings, filled by the connection's progress
// while they spin, a lit centre dot and a bloom of light once the tunnel is up, and a drain when
// it goes down. The mark's square is the face; the widget keeps room around it for the light.
class LogoPowerButton : public AbstractPowerButton {
    Q_OBJECT

public:
    static constexpr int kDefaultSize = 180;

    // The fill's run to kRunUpTarget takes the unfilled share of kRunUpMaxMs, at least
    // kRunUpMinMs; while the engine is still connecting it then creeps on to kCreepTarget.
    static constexpr qreal kRunUpTarget = 0.85;
    static constexpr int kRunUpMaxMs = 8400;
    static constexpr int kRunUpMinMs = 1300;
    static constexpr qreal kCreepTarget = 0.95;
    static constexpr int kCreepMs = 28000;
    static constexpr int kFinishMs = 1400;
    // A drain takes its base duration times the fill, within these bounds.
    static constexpr int kDrainMinMs = 150;
    static constexpr int kDrainMaxMs = 2000;
    static constexpr int kDisconnectedDrainMs = 2200;
    static constexpr int kDisconnectingDrainMs = 4800;
    static constexpr int kErrorDrainMs = 1400;

    // A view made while connected shows the full mark at once, without a bloom.
    explicit LogoPowerButton(TunnelState state, int size = kDefaultSize, QWidget* parent = nullptr);

    int glowMargin() const override;

    // What is drawn: the fill, 0..1, and the bloom as a share of its MarkPainter::kBloomMs.
    qreal progress() const { return _progress; }
    qreal bloom() const { return _bloom; }

protected:
    // A different state restarts the animations.
    void stateChanged() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _drive(TunnelState state);
    void _runUp();
    void _finish();
    void _drain(int baseMs, const QEasingCurve& curve);
    // Moves the fill to `target`; `then` runs only when it gets there without being replaced.
    void _animateProgress(qreal target, int durationMs, const QEasingCurve& curve,
                          std::function<void()> then = {});
    void _resetBloom();

    qreal _progress = 0;
    qreal _bloom = 0;
    std::function<void()> _afterProgress;
    MarkPainter _painter;
    // Children of the view, declared last so that they go first: no step of theirs runs on a
    // view that is being destroyed.
    QVariantAnimation _progressAnimation{this};
    QVariantAnimation _bloomAnimation{this};
};
