#pragma once

#include "screens/onboarding/onboarding_steps.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AppLocalizations;
class MotionEffect;
class OnboardingAnchors;
struct RouteCompletion;

namespace onboarding_tour_detail {
class StepCard;
} // namespace onboarding_tour_detail

// The coach marks of the onboarding tour: an overlay over the whole window that darkens
// everything but a rounded hole around the current step's control, rings the hole and shows a
// card with the step's text beside it. The card's button, a tap anywhere on the darkened area
// (the hole included) and Enter go on; Back goes back; Skip and Esc end the tour. The controls
// beneath cannot be reached while it is up: it keeps the pointer and the keyboard focus (Tab runs
// through its own buttons only), and no shortcut of the window runs.
class OnboardingTour : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHoleMargin = 10;
    static constexpr qreal kHoleRadius = 12;
    static constexpr qreal kScrimOpacity = 0.72;
    static constexpr qreal kRingWidth = 1.5;
    static constexpr qreal kRingOpacity = 0.85;
    static constexpr int kCardMaxWidth = 380;
    static constexpr int kCardGap = 16;
    // The room beside the hole that a card needs at least to stand there.
    static constexpr int kRoomForCard = 226;
    static constexpr std::chrono::milliseconds kFadeIn{180};
    static constexpr std::chrono::milliseconds kFadeOut{120};

    // Shows the tour over `context`'s window and completes once it has closed, however it was
    // closed, with the ids of all the given steps in their order; at once with none when there is
    // no step. `resume` marks every card as a step added since an earlier tour. Passes on a
    // StateError when `context` is in no window with a navigator.
    static QCoro::Task<QStringList> show(QWidget* context, OnboardingAnchors& anchors, bool resume,
                                         QList<OnboardingStepSpec> steps);

    // The spotlight around an anchor rectangle: grown by the margin on every side, each edge
    // clamped into the window. None without an anchor.
    static std::optional<QRectF> holeFor(const std::optional<QRect>& anchor, QSize window);
    // Where a card of `cardHeight` stands: below the hole when there is room for it there, else
    // above, lined up with the hole and 16 from the window's sides; centred without a hole or when
    // neither side has room. It never leaves the window: a card taller than the room of the side
    // it stands on moves to the other side when it fits there, else shifts inside the window.
    static QRect cardGeometry(const std::optional<QRectF>& hole, QSize window, int cardHeight);

    ~OnboardingTour() override;

    // The registry the tour reads its anchors from (none once it is gone).
    OnboardingAnchors* anchors() const;
    int currentIndex() const { return _index; }
    const std::optional<QRectF>& hole() const { return _hole; }
    QWidget* card() const;

    void next();
    void back();
    void skip();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    OnboardingTour(OnboardingAnchors& anchors, bool resume, QList<OnboardingStepSpec> steps,
                   std::shared_ptr<RouteCompletion> completion);

    void _enter();
    void _close();
    void _setIndex(int index);
    void _announceStep();
    // The steps' texts in the language `t` is of.
    void _retranslate(const AppLocalizations& t);
    // Reads the current anchor again; redraws when it moved.
    void _track();
    void _scheduleTrack();
    void _layoutCard();
    void _fadeTo(qreal target, std::chrono::milliseconds duration);
    void _keepFocus(QWidget* now);

    QPointer<OnboardingAnchors> _anchors;
    QList<OnboardingStepSpec> _steps;
    bool _resume;
    std::shared_ptr<RouteCompletion> _completion;
    onboarding_tour_detail::StepCard* _card;
    int _index = 0;
    std::optional<QRect> _anchorRect;
    std::optional<QRectF> _hole;
    QPointer<QWidget> _trackedWindow;
    QPointer<MotionEffect> _effect;
    QVariantAnimation _fade;
    qreal _opacity = 1.0;
    bool _closing = false;
    bool _trackScheduled = false;
    bool _pressOnScrim = false;
};
