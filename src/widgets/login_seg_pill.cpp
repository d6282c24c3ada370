/*
 * Paints a pill of two segments with a highlight that slides between them. A click or an arrow key
 * on a segment goes through _choose(), which only reports the index to onChosen. The highlight
 * moves when select() is called, either by an animation that feeds _position or at once. The pill
 * paints the track and the highlight, and the segments above it paint their labels.
 */
#include "widgets/login_seg_pill.h"

#include "theme/tavrik_theme.h"
#include "toolkit/easing.h"
#include "toolkit/motion.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPillHeight = 44;
constexpr int kPillInset = 4;
constexpr int kPillAnimationMs = 180;

} // namespace

LoginSegment::LoginSegment(int index, QWidget* parent)
    : PaintedButton(parent)
    , _index(index) {
    setCheckable(true);
    // Both segments have the same parent, so checking one unchecks the other.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // 44 less an inset of 4 above and below gives 36, exactly the room the pill's layout leaves.
    setFixedHeight(kPillHeight - 2 * kPillInset);
}

void LoginSegment::keyPressEvent(QKeyEvent* event) {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // The direction follows the reading order: Right is a step forward from left to right, and
        // Left is one from right to left.
        const bool forward = (event->key() == Qt::Key_Right) != rightToLeft;
        if (onStep) {
            onStep(forward ? 1 : -1);
        }
        // The base class is left out, because a Qt button in an exclusive group has its own
        // handling of the arrow keys and would move the focus a second time.
        return;
    }
    PaintedButton::keyPressEvent(event);
}

void LoginSegment::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    // The selected segment gets no layer of its own, so the pill's highlight beneath it shows
    // unchanged.
    if (!isChecked()) {
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
    }
    painter.setFont(theme.font(TextStyle::labelLarge, 600));
    painter.setPen(isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant);
    const QString shown =
        QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, width() - 16);
    painter.drawText(rect(), Qt::AlignCenter, shown);
    if (isFocusVisible()) {
        paintFocusRing(painter, shape, theme);
    }
}

LoginSegPill::LoginSegPill(QWidget* parent)
    : QWidget(parent)
    , _motion(new QVariantAnimation(this)) {
    setObjectName(u"login-tabs"_s);
    setFixedHeight(kPillHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPillInset, kPillInset, kPillInset, kPillInset);
    layout->setSpacing(0);
    const QStringList names{u"login-tab-signin"_s, u"login-tab-signup"_s};
    for (int i = 0; i < 2; ++i) {
        auto* segment = new LoginSegment(i, this);
        segment->setObjectName(names[i]);
        segment->setChecked(i == 0);
        segment->onStep = [this, i](int delta) {
            // A step past either end stays where it is: from 1 a step of +1 gives 2, which is held
            // at 1. The choice is still reported then.
            const int next = std::clamp(i + delta, 0, 1);
            _segments[next]->setFocus(Qt::TabFocusReason);
            _choose(next);
        };
        // The click has already checked the segment, but the highlight waits for select().
        QObject::connect(segment, &QAbstractButton::clicked, this, [this, i] { _choose(i); });
        layout->addWidget(segment, 1);
        _segments.append(segment);
    }
    _motion->setDuration(kPillAnimationMs);
    _motion->setEasingCurve(easing::easeOutCubicCurve());
    QObject::connect(_motion, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) {
                         _position = value.toReal();
                         update();
                     });
}

void LoginSegPill::setLabels(const QString& signIn, const QString& signUp) {
    _segments[0]->setText(signIn);
    _segments[0]->setAccessibleName(signIn);
    _segments[1]->setText(signUp);
    _segments[1]->setAccessibleName(signUp);
}

// Takes 0 or 1 only, since the index goes straight into the list. Checking a segment from code
// emits no clicked signal, so onChosen is not called and an owner may call this from inside it.
void LoginSegPill::select(int index) {
    _segments[index]->setChecked(true);
    _motion->stop();
    if (Motion::enabled() && isVisible()) {
        // Starts from where the highlight is now, so a change of mind does not make it jump:
        // turned back at 0.4, it slides from 0.4 to 0.
        _motion->setStartValue(_position);
        _motion->setEndValue(qreal(index));
        _motion->start();
    } else {
        // The animation is stopped by now, so no late value can overwrite the position.
        _position = index;
        update();
    }
}

void LoginSegPill::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        TavrikTheme::withOpacity(theme.colors.onSurface, theme.isDark() ? 0.06 : 0.05));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // Between the two segments' places, which the layout has mirrored already.
    const QRectF from = _segments[0]->geometry();
    const QRectF to = _segments[1]->geometry();
    const qreal t = _position;
    // Position and width are both interpolated. With segments 150 wide at x 4 and 154, a position
    // of 0.5 puts the highlight at x 79; mirrored, the two x values swap and the same formula
    // holds.
    const QRectF highlight(from.x() + (to.x() - from.x()) * t, from.y(),
                           from.width() + (to.width() - from.width()) * t, from.height());
    // The login card's own highlight: white in the light theme, this grey-blue in the dark one.
    constexpr QRgb kDarkHighlight = 0xFF3A3A50;
    const QColor fill = theme.isDark() ? QColor::fromRgba(kDarkHighlight) : QColor(Qt::white);
    if (!theme.isDark()) {
        // A faint shadow one pixel lower, painted before the highlight so that only its lower rim
        // shows.
        painter.setBrush(TavrikTheme::withOpacity(Qt::black, 0.06));
        painter.drawRoundedRect(highlight.translated(0, 1), highlight.height() / 2,
                                highlight.height() / 2);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(highlight, highlight.height() / 2, highlight.height() / 2);
}

void LoginSegPill::_choose(int index) {
    if (onChosen) {
        onChosen(index);
    }
}
