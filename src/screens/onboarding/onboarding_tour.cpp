/*
 * Darkens the window around the current step's control, sets a card beside it and lets the caller
 * wait until the tour closes. The static show() makes the overlay, hands it to the navigator and
 * awaits a completion the two share. Each change of step looks up the anchor, derives the hole
 * from it and places the card by the hole; a filter on the window has the same lookup repeated as
 * frames are drawn. Closing gives the focus back and settles the completion before the fade out,
 * after which the overlay deletes itself.
 */
#include "screens/onboarding/onboarding_tour.h"

#include "core/state_error.h"
#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/announcer.h"
#include "toolkit/bindings.h"
#include "toolkit/motion.h"
#include "toolkit/motion_effect.h"
#include "toolkit/navigator.h"
#include "toolkit/route_completion.h"
#include "toolkit/themed_label.h"
#include "widgets/onboarding_anchors.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace onboarding_tour_detail {

// The "New" pill of a step added since the last tour.
class NewBadge : public QWidget {
public:
    explicit NewBadge(QWidget* parent)
        : QWidget(parent)
        , _label(new ThemedLabel(QString(), TextStyle::labelSmall, this)) {
        setObjectName(u"onboarding-new-badge"_s);
        _label->setTextStyle(TextStyle::labelSmall, 600);
        _label->setColorRole(theme_color::primary);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 2, 8, 2);
        layout->addWidget(_label);
    }

    void setText(const QString& text) { _label->setText(text); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrikTheme::withOpacity(TavrikTheme::of(this).colors.primary, 0.16));
        // Half the height makes the ends full semicircles: a badge 20 high gets a radius of 10.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    ThemedLabel* _label;
};

// The card of one step: the badge and the step count, the title, the explanation and the buttons.
// It keeps the clicks that land on it from the darkened layer.
class StepCard : public QWidget {
public:
    explicit StepCard(QWidget* parent)
        : QWidget(parent)
        , _badge(new NewBadge(this))
        , _progress(new ThemedLabel(QString(), TextStyle::labelSmall, this))
        , _title(new ThemedLabel(QString(), TextStyle::titleMedium, this))
        , _body(new ThemedLabel(QString(), TextStyle::bodyMedium, this))
        , skip(new QPushButton(this))
        , back(new QPushButton(this))
        , next(new QPushButton(this)) {
        setObjectName(u"onboarding-card"_s);
        setAttribute(Qt::WA_NoMousePropagation);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 16, 20, 12);
        column->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(_badge);
        top->addStretch(1);
        _progress->setObjectName(u"onboarding-progress"_s);
        _progress->setColorRole(theme_color::muted);
        top->addWidget(_progress);
        column->addLayout(top);
        column->addSpacing(10);
        _title->setObjectName(u"onboarding-title"_s);
        _title->setTextStyle(TextStyle::titleMedium, 700);
        _title->setWordWrap(true);
        // A character such as < in the text is shown as written and not read as markup.
        _title->setTextFormat(Qt::PlainText);
        column->addWidget(_title);
        column->addSpacing(6);
        _body->setObjectName(u"onboarding-body"_s);
        _body->setColorRole(theme_color::muted);
        _body->setWordWrap(true);
        _body->setTextFormat(Qt::PlainText);
        column->addWidget(_body);
        column->addSpacing(12);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(4);
        skip->setObjectName(u"onboarding-skip"_s);
        skip->setProperty("variant", u"text"_s);
        buttons->addWidget(skip);
        buttons->addStretch(1);
        back->setObjectName(u"onboarding-back"_s);
        back->setProperty("variant", u"text"_s);
        buttons->addWidget(back);
        next->setObjectName(u"onboarding-next"_s);
        next->setProperty("variant", u"filled"_s);
        buttons->addWidget(next);
        for (QPushButton* button : {skip, back, next}) {
            button->setCursor(Qt::PointingHandCursor);
        }
        column->addLayout(buttons);
    }

    // `index` counts from zero. Of three steps, index 0 hides Back and reads as step 1 of 3, and
    // index 2 gives the `next` button its closing text.
    void showStep(const OnboardingStepSpec& step, int index, int count, bool resume,
                  const AppLocalizations* t) {
        _title->setText(step.title);
        _body->setText(step.body);
        _badge->setVisible(resume);
        back->setVisible(index > 0);
        setAccessibleName(step.title);
        setAccessibleDescription(step.body);
        // Without a catalogue the step's own texts are set all the same; the badge, the count and
        // the buttons keep what they had.
        if (!t) {
            return;
        }
        _badge->setText(t->onboardingNewBadge());
        _progress->setText(t->onboardingProgress(index + 1, count));
        skip->setText(t->onboardingSkip());
        back->setText(t->onboardingBack());
        next->setText(index + 1 < count ? t->onboardingNext() : t->onboardingDone());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The border is drawn half on each side of its path, so the half-pixel inset keeps it
        // whole: on a card 380 wide the path runs from 0.5 to 379.5 and the line covers 0 to 380.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(theme.colors.outlineVariant, 1));
        painter.setBrush(theme.isDark() ? theme.cardColor : theme.colors.surface);
        painter.drawRoundedRect(box, 12, 12);
    }
    // Passed on, a press on the card's padding would count as a tap on the overlay and turn to the
    // next step.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    NewBadge* _badge;
    ThemedLabel* _progress;
    ThemedLabel* _title;
    ThemedLabel* _body;

public:
    // Open to the overlay, which connects their clicks and moves the focus among them.
    QPushButton* skip;
    QPushButton* back;
    QPushButton* next;
};

} // namespace onboarding_tour_detail

using onboarding_tour_detail::StepCard;

// Runs in the caller's turn up to the co_await. Neither `context` nor `anchors` is used after it,
// so the host may go while the tour is up.
QCoro::Task<QStringList> OnboardingTour::show(QWidget* context, OnboardingAnchors& anchors,
                                              bool resume, QList<OnboardingStepSpec> steps) {
    if (steps.isEmpty()) {
        co_return QStringList{};
    }
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        // The task keeps the exception and throws it where it is awaited, not at the call.
        throw StateError(u"no_window"_s);
    }
    // Gathered before the steps are moved away, and kept here because the overlay may be gone when
    // the wait ends.
    QStringList ids;
    for (const OnboardingStepSpec& step : std::as_const(steps)) {
        ids.append(step.id);
    }
    // Owned by both sides: whichever of the overlay and this coroutine ends first, the other still
    // has a valid completion.
    auto completion = std::make_shared<RouteCompletion>();
    auto* tour = new OnboardingTour(anchors, resume, std::move(steps), completion);
    navigator->addOverlay(tour, Navigator::OverlayKind::modal);
    tour->_enter();
    // A tour that closed during _enter() has settled already, and a wait begun now would miss the
    // signal.
    if (!completion->done) {
        co_await qCoro(&completion->signal, &SettleSignal::settled);
    }
    co_return ids;
}

OnboardingTour::OnboardingTour(OnboardingAnchors& anchors, bool resume,
                               QList<OnboardingStepSpec> steps,
                               std::shared_ptr<RouteCompletion> completion)
    : _anchors(&anchors)
    , _steps(std::move(steps))
    , _resume(resume)
    , _completion(std::move(completion))
    , _card(new StepCard(this)) {
    setObjectName(u"onboarding-tour"_s);
    setFocusPolicy(Qt::StrongFocus);
    connect(_card->next, &QPushButton::clicked, this, &OnboardingTour::next);
    connect(_card->back, &QPushButton::clicked, this, &OnboardingTour::back);
    connect(_card->skip, &QPushButton::clicked, this, &OnboardingTour::skip);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _opacity = value.toReal();
        if (_effect) {
            _effect->setOpacity(_opacity);
        }
    });
    // Serves both fades, with `_closing` telling which one ended. A fade that is stopped early
    // does not emit this, so a close during the entrance does not end the overlay before its fade
    // out.
    connect(&_fade, &QVariantAnimation::finished, this, [this] {
        if (_closing) {
            hide();
            deleteLater();
        } else if (_effect) {
            // Settled: the overlay paints directly again.
            setGraphicsEffect(nullptr);
        }
    });
}

OnboardingTour::~OnboardingTour() {
    // The window going away closes the tour too.
    _completion->complete({});
}

OnboardingAnchors* OnboardingTour::anchors() const {
    return _anchors;
}

QWidget* OnboardingTour::card() const {
    return _card;
}

std::optional<QRectF> OnboardingTour::holeFor(const std::optional<QRect>& anchor, QSize window) {
    if (!anchor) {
        return std::nullopt;
    }
    const qreal width = window.width();
    const qreal height = window.height();
    const QRectF grown =
        QRectF(*anchor).adjusted(-kHoleMargin, -kHoleMargin, kHoleMargin, kHoleMargin);
    const qreal left = std::clamp(grown.left(), 0.0, width);
    const qreal right = std::clamp(grown.right(), 0.0, width);
    const qreal top = std::clamp(grown.top(), 0.0, height);
    const qreal bottom = std::clamp(grown.bottom(), 0.0, height);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRect OnboardingTour::cardGeometry(const std::optional<QRectF>& hole, QSize window,
                                   int cardHeight) {
    const int width = window.width();
    const int height = window.height();
    // A window 800 wide gives the full 380, one of 360 gives 328, and one narrower than both gaps
    // gives 0.
    const int cardWidth = std::clamp(width - 2 * kCardGap, 0, kCardMaxWidth);
    const QRect centred((width - cardWidth) / 2, std::max(0, (height - cardHeight) / 2), cardWidth,
                        cardHeight);
    if (!hole) {
        return centred;
    }
    const qreal roomBelow = height - hole->bottom();
    const qreal roomAbove = hole->top();
    // Gap to the hole and margin to the window's edge.
    const int needed = cardHeight + 2 * kCardGap;
    const int below = int(std::round(hole->bottom())) + kCardGap;
    const int above = int(std::round(hole->top())) - kCardGap - cardHeight;
    int top = 0;
    // In a window 800 high, a card of 200 needs 232. A hole from 90 to 150 puts it below at 166; a
    // hole from 700 to 760 leaves only 40 there, so it stands above at 484.
    if (roomBelow >= kRoomForCard && roomBelow >= needed) {
        top = below;
    } else if (roomAbove >= kRoomForCard && roomAbove >= needed) {
        top = above;
    } else if (roomBelow >= kRoomForCard || roomAbove >= kRoomForCard) {
        // Taller than the room on either side: it overlaps the hole rather than leave the window.
        const int lowest = height - kCardGap - cardHeight;
        // std::clamp needs ordered bounds, so a card too tall for a gap at both ends is centred.
        if (lowest < kCardGap) {
            return centred;
        }
        // Say the window is 600 high, the card 300 and the hole runs from 250 to 310: 290 below is
        // short of the 332 needed, so the wanted top of 326 is pulled up to 284 and the card
        // covers part of the hole.
        top = std::clamp(roomBelow >= kRoomForCard ? below : above, kCardGap, lowest);
    } else {
        return centred;
    }
    const int centreX = int(std::round(hole->center().x()));
    // In a window 800 wide with the hole centred at 700, the card would start at 510 and is held
    // at 404. The inner maximum keeps the bounds ordered in a very narrow window.
    const int left = std::clamp(centreX - cardWidth / 2, kCardGap,
                                std::max(kCardGap, width - cardWidth - kCardGap));
    return QRect(left, top, cardWidth, cardHeight);
}

// Must run after the navigator has taken the overlay in, since window() and size() depend on where
// it sits.
void OnboardingTour::_enter() {
    // Tracking follows every frame the window draws: a resize, a control that moves or one that
    // comes on screen later.
    _trackedWindow = window();
    _trackedWindow->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { _keepFocus(now); });
    _setIndex(0);
    // The steps' texts follow the window's language from here on.
    bindTexts(this, [this](const AppLocalizations& t) { _retranslate(t); });
    _card->next->setFocus(Qt::OtherFocusReason);
    if (!Motion::enabled()) {
        return;
    }
    _effect = new MotionEffect(this);
    // Set before the effect is attached, so no frame shows the overlay at full strength first.
    _effect->setOpacity(0);
    setGraphicsEffect(_effect);
    _opacity = 0;
    _fadeTo(1.0, kFadeIn);
}

void OnboardingTour::_fadeTo(qreal target, std::chrono::milliseconds duration) {
    _fade.stop();
    // Starts from the opacity reached: a tour closed halfway through its entrance fades out from
    // there and does not jump to 1.
    _fade.setStartValue(_opacity);
    _fade.setEndValue(target);
    _fade.setDuration(int(duration.count()));
    _fade.start();
}

void OnboardingTour::_close() {
    if (_closing) {
        return;
    }
    // Raised before the focus is released, or _keepFocus() would pull it straight back to the
    // card. It also ends the tracking, the step changes and the hold on shortcuts.
    _closing = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (_trackedWindow) {
        _trackedWindow->removeEventFilter(this);
    }
    // Whatever lies beneath is in reach again, and the focus goes back to it.
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->releaseOverlay(this);
    } else {
        clearFocus();
    }
    // Comes after the focus was handed on, because Qt itself moves the focus away from a widget
    // that is disabled while holding it.
    setEnabled(false);
    // The caller need not wait for the fade, which only the overlay itself still has to finish.
    _completion->complete({});
    if (!Motion::enabled()) {
        hide();
        deleteLater();
        return;
    }
    // Clearing the effect after the entrance deleted it and emptied this pointer. A close during
    // the entrance finds it still in place and uses it on.
    if (!_effect) {
        _effect = new MotionEffect(this);
        _effect->setOpacity(_opacity);
        setGraphicsEffect(_effect);
    }
    _fadeTo(0.0, kFadeOut);
}

void OnboardingTour::next() {
    if (_closing) {
        return;
    }
    if (_index + 1 < _steps.size()) {
        _setIndex(_index + 1);
        _announceStep();
    } else {
        _close();
    }
}

void OnboardingTour::back() {
    if (_closing || _index == 0) {
        return;
    }
    // Read before the step changes: arriving at the first step hides Back, and a hidden button
    // loses the focus.
    const bool backHadFocus = _card->back->hasFocus();
    _setIndex(_index - 1);
    _announceStep();
    if (backHadFocus && !_card->back->isVisible()) {
        _card->next->setFocus(Qt::OtherFocusReason);
    }
}

void OnboardingTour::skip() {
    _close();
}

// `index` must lie within `_steps`. next() and back() stay in range, and show() makes no overlay
// for an empty list, so index 0 exists.
void OnboardingTour::_setIndex(int index) {
    _index = index;
    const OnboardingStepSpec& step = _steps.at(index);
    _card->showStep(step, index, int(_steps.size()), _resume, AppLocalizations::of(this));
    setAccessibleName(step.title);
    // Without a registry or a rectangle there is no hole: the whole window is darkened and the
    // card centred.
    _anchorRect = _anchors ? _anchors->rectOf(step.anchorId) : std::nullopt;
    _hole = holeFor(_anchorRect, size());
    _layoutCard();
    update();
}

// The focus stays on the card's button as the step changes beneath it: the new step is told,
// where it stands in the tour, its title and its text. The first comes with the overlay.
void OnboardingTour::_announceStep() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    const OnboardingStepSpec& step = _steps.at(_index);
    announce(this, t->onboardingProgress(_index + 1, int(_steps.size())) + u"\n"_s + step.title +
                       u"\n"_s + step.body);
}

void OnboardingTour::_scheduleTrack() {
    // Many update requests before the timer fires lead to one _track(). The timer is bound to the
    // overlay and does nothing once that is deleted.
    if (_trackScheduled || _closing) {
        return;
    }
    _trackScheduled = true;
    // After the frame: the layouts that moved the control have run by then.
    QTimer::singleShot(0, this, [this] {
        _trackScheduled = false;
        _track();
    });
}

void OnboardingTour::_track() {
    if (_closing) {
        return;
    }
    const std::optional<QRect> rect =
        _anchors ? _anchors->rectOf(_steps.at(_index).anchorId) : std::nullopt;
    const std::optional<QRectF> hole = holeFor(rect, size());
    // update() leads to another update request of the window, which the filter answers with
    // another _track(). Without this return the overlay would repaint without end.
    if (rect == _anchorRect && hole == _hole) {
        return;
    }
    _anchorRect = rect;
    _hole = hole;
    _layoutCard();
    update();
}

void OnboardingTour::_layoutCard() {
    // Must be the width cardGeometry() arrives at, because the height of the wrapped texts is
    // measured for it.
    const int width = std::clamp(this->width() - 2 * kCardGap, 0, kCardMaxWidth);
    QLayout* layout = _card->layout();
    // Takes in the texts and the visibility just changed, so the height is that of the new step.
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    _card->setGeometry(cardGeometry(_hole, size(), height));
}

bool OnboardingTour::eventFilter(QObject* watched, QEvent* event) {
    // The request is only noted and goes on to the window, which could not draw its frame without
    // it.
    if (watched == _trackedWindow && event->type() == QEvent::UpdateRequest) {
        _scheduleTrack();
    }
    // A key combination nothing in the window claimed ends here as a key press, so no shortcut of
    // the window beneath (a tab's Ctrl+1..4, a list's F5) runs under the tour.
    if (watched == _trackedWindow && event->type() == QEvent::ShortcutOverride && !_closing) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool OnboardingTour::event(QEvent* event) {
    // With the focus on one of the card's buttons, the override climbs to the overlay and is
    // claimed here before it reaches the window. The filter above covers one that starts outside
    // the overlay.
    if (event->type() == QEvent::ShortcutOverride && !_closing) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// `now` is null when no widget of the application has the focus, and other windows keep theirs.
// The overlay is not its own ancestor, so focus that lands on it moves on to the button.
void OnboardingTour::_keepFocus(QWidget* now) {
    // Whatever gives the focus to a control beneath (a page that arrives, the window coming back)
    // hands it back: the keyboard works the card only.
    if (_closing || !now || now->window() != window() || isAncestorOf(now)) {
        return;
    }
    _card->next->setFocus(Qt::OtherFocusReason);
}

void OnboardingTour::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black in either theme, so the spotlit control stands out of a darkened window.
    const QColor scrim = TavrikTheme::withOpacity(Qt::black, kScrimOpacity);
    if (!_hole) {
        painter.fillRect(rect(), scrim);
        return;
    }
    QPainterPath hole;
    hole.addRoundedRect(*_hole, kHoleRadius, kHoleRadius);
    QPainterPath layer;
    layer.addRect(QRectF(rect()));
    // The hole is cut out of the path, as nothing painted over the scrim could uncover the control
    // again.
    painter.fillPath(layer.subtracted(hole), scrim);
    painter.setPen(QPen(TavrikTheme::withOpacity(theme.colors.primary, kRingOpacity), kRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hole);
}

void OnboardingTour::resizeEvent(QResizeEvent*) {
    _track();
    // _track() returns early when the hole is unchanged, as it is for a step without an anchor,
    // yet the card must still be centred in the new size.
    _layoutCard();
}

void OnboardingTour::mousePressEvent(QMouseEvent* event) {
    // Every press is the overlay's, so nothing beneath sees it; the card takes its own.
    _pressOnScrim = event->button() == Qt::LeftButton;
    event->accept();
}

void OnboardingTour::mouseReleaseEvent(QMouseEvent* event) {
    // Both halves must be the overlay's: a press that began on the card never set the flag, and
    // one dragged out of the window is dropped. A press on the dark area released over the card
    // still counts.
    const bool tap = _pressOnScrim && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    _pressOnScrim = false;
    event->accept();
    if (tap) {
        next();
    }
}

void OnboardingTour::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        skip();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter that the focused button did not use itself climbs to here and clicks that button,
        // so on Back it goes back.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button && _card->isAncestorOf(button)) {
            button->click();
        } else {
            next();
        }
        return;
    default:
        // Claimed, so that the key does not climb on to a parent of the overlay.
        event->accept();
        return;
    }
}

void OnboardingTour::_retranslate(const AppLocalizations& t) {
    QStringList ids;
    for (const OnboardingStepSpec& step : std::as_const(_steps)) {
        ids.append(step.id);
    }
    // Matched by id, so the order, the anchors and the current index stay as they are, and a step
    // the table lacks keeps its old texts.
    for (const OnboardingStepSpec& fresh : buildOnboardingSteps(t, ids)) {
        for (OnboardingStepSpec& step : _steps) {
            if (step.id == fresh.id) {
                step.title = fresh.title;
                step.body = fresh.body;
            }
        }
    }
    _card->showStep(_steps.at(_index), _index, int(_steps.size()), _resume, &t);
    // Texts of another length change the card's height, and with it perhaps the side of the hole
    // it fits on.
    _layoutCard();
}

bool OnboardingTour::focusNextPrevChild(bool next) {
    // The focus chain runs through the whole window; only the card's buttons are stops on it.
    QList<QWidget*> stops;
    for (QPushButton* button : {_card->skip, _card->back, _card->next}) {
        if (button->isVisibleTo(this) && button->isEnabled()) {
            stops.append(button);
        }
    }
    if (stops.isEmpty()) {
        // True tells Qt that the move is done; false would let Tab count as unhandled and go on as
        // a key press.
        return true;
    }
    const qsizetype at = stops.indexOf(focusWidget());
    const qsizetype count = stops.size();
    // With three stops, Tab on the last gives 3 % 3 = 0 and Shift+Tab on the first gives (0 + 2) %
    // 3 = 2. When no stop has the focus, either key goes to the first.
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
