/*
 * Builds the signed-out screen: a logo and brand name above a card whose pill switches between a
 * sign-in and a sign-up form. The painted widgets hold no account logic; LoginScreen wires them to
 * AccountProvider. A submit validates its form and calls the account, and the outcome returns
 * through the account's changed signal, from which _refresh() draws the busy state and the error
 * in both forms. The account is looked up when the screen is first shown; until then a submit ends
 * after validation. The QR scan's result is signed in here, while the other methods open screens
 * of their own.
 */
#include "screens/login_screen.h"

#include "build_config.h"
#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/login_code_screen.h"
#include "screens/passphrase_login_screen.h"
#include "screens/passphrase_signup_screen.h"
#include "screens/qr_login_display_screen.h"
#include "screens/qr_scanner_screen.h"
#include "services/account/account_provider.h"
#include "services/brand/brand_provider.h"
#include "services/http/user_agent_client.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/busy_button.h"
#include "toolkit/card.h"
#include "toolkit/dialog.h"
#include "toolkit/easing.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/message_host.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/painted_button.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"
#include "widgets/form_column.h"
#include "widgets/logo_mark.h"
#include "widgets/referral_code_field.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLogoSize = 88;
constexpr int kLogoGlow = 22;
constexpr qreal kLogoRadius = 22;
constexpr int kPillHeight = 44;
constexpr int kPillInset = 4;
constexpr int kPillAnimationMs = 180;
constexpr int kPrimaryButtonHeight = 54;
constexpr QRgb kSignInGreen = 0xFF00C853;
constexpr QRgb kDarkHighlight = 0xFF3A3A50;
constexpr int kMethodCellHeight = 52;
constexpr int kMethodGap = 10;

const QString kHandoffPrefix = u"tavrik-handoff://"_s;

// The fixed texts of the forms: the same in every language.
const QString kEmailLabel = u"Email"_s;
const QString kPasswordLabel = u"Password"_s;
const QString kQrLabel = u"QR"_s;
const QString kInvalid = u"invalid"_s;
// Also serves as a marker: _applyTexts() compares the shown error with it to tell an empty
// password from one that is too short.
const QString kRequired = u"required"_s;

// The form's fields on the card: the card's own colour in the dark theme would hide them.
QColor fieldOnCard(const TavrikTheme& theme) {
    return theme.isDark() ? theme.background : theme.fieldFill;
}

QString css(const QColor& color) {
    // Written with the alpha first, as #AARRGGBB, so transparency survives in a style sheet: the
    // button's disabled green at 0.4 opacity begins with #66.
    return color.name(QColor::HexArgb);
}

} // namespace

// The logo: the brand's image from its address, else the packaged icon (the labyrinth on its dark
// square), in a rounded tile with a glow in the primary colour. Holding it down opens the
// server-address dialog; so does its context menu, the desktop's long press.
class LoginBrandMark : public QWidget {
public:
    explicit LoginBrandMark(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"login-logo"_s);
        // The widget is larger than the tile to leave room for the glow: 88 + 2 * 22 makes a
        // square of 132 pixels, with the tile 22 pixels in from each edge.
        setFixedSize(kLogoSize + 2 * kLogoGlow, kLogoSize + 2 * kLogoGlow);
        _hold.setSingleShot(true);
        _hold.setInterval(LoginScreen::longPress);
        QObject::connect(&_hold, &QTimer::timeout, this, [this] { _longPressed(); });
    }

    std::function<void()> onLongPress;

    void setLogoUrl(const QString& url) {
        // LoginScreen passes the brand on at each of its refreshes, also those caused by the
        // account. Without this check each of them would drop the image and load it again. It also
        // means that a failed load isn't repeated while the address stays the same.
        if (url == _url) {
            return;
        }
        _url = url;
        // Dropped at once, so the packaged icon shows while the new image is on its way and the
        // old brand's doesn't linger.
        _image = QImage();
        update();
        if (!url.isEmpty()) {
            fireAndForget(_load(url), u"login logo"_s);
        }
    }

    bool showsBrandImage() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF tile(kLogoGlow, kLogoGlow, kLogoSize, kLogoSize);
        // The glow: rings of the primary colour fading outwards.
        constexpr int kRings = 10;
        painter.setPen(Qt::NoPen);
        // Drawn from the widest ring to the narrowest, so the faint layers pile up towards the
        // tile. Ring 10 spreads 22 pixels at an opacity of about 0.0045, ring 1 spreads 2.2 pixels
        // at about 0.045. The 4 added to top and bottom shifts the glow downwards.
        for (int ring = kRings; ring >= 1; --ring) {
            const qreal spread = kLogoGlow * ring / qreal(kRings);
            const qreal opacity = 0.05 * (1.0 - ring / qreal(kRings + 1));
            painter.setBrush(TavrikTheme::withOpacity(theme.colors.primary, opacity));
            painter.drawRoundedRect(tile.adjusted(-spread, -spread + 4, spread, spread + 4),
                                    kLogoRadius + spread, kLogoRadius + spread);
        }
        QPainterPath shape;
        shape.addRoundedRect(tile, kLogoRadius, kLogoRadius);
        painter.setClipPath(shape);
        if (!_image.isNull()) {
            // The card's colour lies under the brand's image, so its transparent parts show that
            // colour and not the glow's rings.
            painter.fillPath(shape, theme.cardColor);
            painter.drawImage(tile, _image);
        } else {
            painter.fillPath(shape, LogoMark::kBackground);
            LogoMark::paintLabyrinth(painter, tile.adjusted(14, 14, -14, -14),
                                     theme.colors.primary);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The right button is left to contextMenuEvent(), which opens the dialog without a hold.
        if (event->button() == Qt::LeftButton) {
            _hold.start();
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { _hold.stop(); }
    void leaveEvent(QEvent*) override { _hold.stop(); }
    void contextMenuEvent(QContextMenuEvent*) override { _longPressed(); }

private:
    void _longPressed() {
        // A context menu event can arrive while a press is still being timed; a timer left running
        // would call the callback a second time.
        _hold.stop();
        if (onLongPress) {
            onLongPress();
        }
    }

    // The address is taken by value, because the coroutine goes on after setLogoUrl() has returned
    // and needs a copy that lives in its own frame.
    QCoro::Task<> _load(QString url) {
        QPointer self(this);
        Providers* providers = Providers::of(this);
        QNetworkAccessManager* network =
            providers ? providers->find<QNetworkAccessManager>() : nullptr;
        // Without a network manager the load ends quietly and the packaged icon remains.
        if (!network) {
            co_return;
        }
        QImage image;
        try {
            // The client's own rules: https only (plain http only to this computer), no cookies,
            // a bounded wait for the answer.
            UserAgentClient client(*network);
            const HttpAnswer answer = co_await client.get(url);
            // Whole-number division accepts the statuses from 200 to 299: 204 / 100 is 2, while
            // 304 / 100 is 3 and leaves the image null.
            if (answer.status / 100 == 2) {
                image = QImage::fromData(answer.body);
            }
        } catch (const std::exception&) {
            // The packaged icon stays.
        }
        // The address may have changed during the wait. If A is set and then B before A has
        // answered, A's image is dropped here and can't replace B's.
        if (!self || self->_url != url) {
            co_return;
        }
        // May be null after a failed request or data that can't be decoded; paintEvent() then
        // draws the labyrinth.
        _image = image;
        update();
    }

    QTimer _hold;
    QString _url;
    QImage _image;
};

// The logo and the brand's name under it.
class LoginHero : public QWidget {
public:
    explicit LoginHero(QWidget* parent)
        : QWidget(parent)
        , _mark(new LoginBrandMark(this))
        , _name(new ThemedLabel(QString(), TextStyle::headlineSmall, this)) {
        setObjectName(u"login-hero"_s);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(_mark, 0, Qt::AlignHCenter);
        _name->setObjectName(u"login-brand-name"_s);
        _name->setTextStyle(TextStyle::headlineSmall, 700);
        _name->setAlignment(Qt::AlignCenter);
        _name->setWordWrap(true);
        layout->addWidget(_name);
    }

    LoginBrandMark* mark() const { return _mark; }

    void setBrand(const RuntimeBrand& brand) {
        _name->setText(brand.name);
        _mark->setLogoUrl(brand.logoUrl);
    }

private:
    LoginBrandMark* _mark;
    ThemedLabel* _name;
};

// One segment of the tab pill: its label, in the primary colour when selected.
class LoginSegment : public PaintedButton {
public:
    LoginSegment(int index, QWidget* parent)
        : PaintedButton(parent)
        , _index(index) {
        setCheckable(true);
        // Exclusive among siblings with the same parent, so checking one segment of the pill
        // unchecks the other, and a click on the checked one leaves it checked.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Fills the pill between its insets: 44 - 2 * 4 gives 36 pixels.
        setFixedHeight(kPillHeight - 2 * kPillInset);
    }

    int index() const { return _index; }
    std::function<void(int)> onStep;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            // Forward follows the reading direction. From left to right, the right arrow gives
            // true != false, a step of +1. From right to left it gives true != true, a step of -1,
            // and the left arrow steps forward instead.
            const bool forward = (event->key() == Qt::Key_Right) != rightToLeft;
            if (onStep) {
                onStep(forward ? 1 : -1);
            }
            // Ends here, since the base button has its own handling of arrow keys that moves the
            // focus between exclusive buttons and would act on top of this step.
            return;
        }
        PaintedButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = height() / 2.0;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        // The selected segment paints no background: the pill's highlight lies beneath it and has
        // to show through.
        if (!isChecked()) {
            painter.fillPath(shape, stateLayer(theme.colors.onSurface));
        }
        painter.setFont(theme.font(TextStyle::labelLarge, 600));
        painter.setPen(isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant);
        // Cut to the width less 16 pixels, 8 on each side, so a long label keeps clear of the
        // rounded ends.
        const QString shown =
            QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, width() - 16);
        painter.drawText(rect(), Qt::AlignCenter, shown);
        if (isFocusVisible()) {
            paintFocusRing(painter, shape, theme);
        }
    }

private:
    int _index;
};

// The two tabs of the form: equal segments on a track, the selected one under a highlight that
// slides to it over 180 ms.
class LoginSegPill : public QWidget {
public:
    explicit LoginSegPill(QWidget* parent)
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
                // Held at the ends, not wrapped: a step of -1 from segment 0 stays at 0, and
                // choosing the current tab again is ignored by setCurrentTab().
                const int next = std::clamp(i + delta, 0, 1);
                _segments[next]->setFocus(Qt::TabFocusReason);
                _choose(next);
            };
            QObject::connect(segment, &QAbstractButton::clicked, this, [this, i] { _choose(i); });
            layout->addWidget(segment, 1);
            _segments.append(segment);
        }
        _motion->setDuration(kPillAnimationMs);
        _motion->setEasingCurve(easing::easeOutCubicCurve());
        QObject::connect(_motion, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) {
                             // The highlight's place between the segments, from 0 to 1. It is the
                             // animation's one output, and paintEvent() works out the geometry
                             // from it.
                             _position = value.toReal();
                             update();
                         });
    }

    std::function<void(int)> onChosen;

    LoginSegment* segment(int index) const { return _segments[index]; }

    void setLabels(const QString& signIn, const QString& signUp) {
        _segments[0]->setText(signIn);
        _segments[0]->setAccessibleName(signIn);
        _segments[1]->setText(signUp);
        _segments[1]->setAccessibleName(signUp);
    }

    // Moves the highlight to `index`, sliding when shown and motion is on.
    void select(int index) {
        // Checks the segment without reporting a choice, so setCurrentTab() can call select() in
        // answer to onChosen without starting a loop.
        _segments[index]->setChecked(true);
        _motion->stop();
        if (Motion::enabled() && isVisible()) {
            // Starts from where the highlight is now. If the user switches back when it has got to
            // 0.6, it slides from 0.6 to 0 and doesn't jump to 1 first.
            _motion->setStartValue(_position);
            _motion->setEndValue(qreal(index));
            _motion->start();
        } else {
            _position = index;
            update();
        }
    }

    qreal highlightPosition() const { return _position; }

protected:
    void paintEvent(QPaintEvent*) override {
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
        // Position and width are blended between the two segments. In a pill 308 pixels wide the
        // segments are 150 wide at x 4 and x 154; at t = 0.25 the highlight is at 41.5. Mirrored,
        // the first segment is at 154 and the same t gives 116.5.
        const QRectF highlight(from.x() + (to.x() - from.x()) * t, from.y(),
                               from.width() + (to.width() - from.width()) * t, from.height());
        const QColor fill = theme.isDark() ? QColor::fromRgba(kDarkHighlight) : QColor(Qt::white);
        if (!theme.isDark()) {
            // The light theme's white highlight gets a faint shadow one pixel lower, drawn first
            // so that the highlight covers all but its edge.
            painter.setBrush(TavrikTheme::withOpacity(Qt::black, 0.06));
            painter.drawRoundedRect(highlight.translated(0, 1), highlight.height() / 2,
                                    highlight.height() / 2);
        }
        painter.setBrush(fill);
        painter.drawRoundedRect(highlight, highlight.height() / 2, highlight.height() / 2);
    }

private:
    // Reports the choice and moves nothing itself; the highlight follows when the owner calls
    // select().
    void _choose(int index) {
        if (onChosen) {
            onChosen(index);
        }
    }

    QList<LoginSegment*> _segments;
    QVariantAnimation* _motion;
    qreal _position = 0;
};

// The sign-in error of the account, on a faint error-coloured panel.
class LoginErrorBanner : public QWidget {
public:
    explicit LoginErrorBanner(const QString& objectName, QWidget* parent)
        : QWidget(parent)
        , _icon(new IconView(Icon(u"error"_s, IconStyle::outlined), 20, this))
        , _text(new ThemedLabel(QString(), TextStyle::bodyMedium, this)) {
        setObjectName(objectName);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(10);
        _icon->setColorRole(theme_color::error);
        _text->setObjectName(objectName + u"-text"_s);
        _text->setColorRole(theme_color::error);
        _text->setWordWrap(true);
        // An unknown error code ends up inside the message, and as plain text it can't be taken
        // for markup.
        _text->setTextFormat(Qt::PlainText);
        layout->addWidget(_icon, 0, Qt::AlignTop);
        layout->addWidget(_text, 1);
        hide();
    }

    void setMessage(const QString& message) {
        _text->setText(message);
        setAccessibleName(message);
        // An empty message hides the banner and lets the form close up, so callers clear the error
        // by passing an empty string.
        setVisible(!message.isEmpty());
    }
    // isHidden() looks at the banner's own flag and not at its parents, so a message in the form
    // of the other tab still counts as set.
    QString message() const { return isHidden() ? QString() : _text->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TavrikTheme::withOpacity(theme.colors.error, 0.25), 1));
        painter.setBrush(TavrikTheme::withOpacity(theme.colors.error, 0.08));
        // Half a pixel inwards puts the one-pixel outline in the middle of the outermost pixels,
        // where it isn't cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    IconView* _icon;
    ThemedLabel* _text;
};

// A rule with a short text in its middle.
class LoginOrDivider : public QWidget {
public:
    explicit LoginOrDivider(QWidget* parent)
        : QWidget(parent)
        , _label(new ThemedLabel(QString(), TextStyle::labelMedium, this)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(12);
        _label->setColorRole(theme_color::muted);
        layout->addWidget(_rule(), 1);
        layout->addWidget(_label);
        layout->addWidget(_rule(), 1);
    }

    ThemedLabel* label() const { return _label; }

private:
    // The line is a frame one pixel high filled with a palette role and not a fixed colour, so it
    // follows a palette change. Equal stretch on both sides keeps the label in the middle.
    QWidget* _rule() {
        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::NoFrame);
        rule->setFixedHeight(1);
        rule->setAutoFillBackground(true);
        rule->setBackgroundRole(QPalette::Mid);
        return rule;
    }

    ThemedLabel* _label;
};

// One other way of signing in: an icon in the primary colour over a one-line label. Inert and at
// half opacity while a sign-in runs.
class LoginMethodCell : public PaintedButton {
public:
    LoginMethodCell(const QString& objectName, const Icon& icon, QWidget* parent)
        : PaintedButton(parent)
        , _icon(icon) {
        setObjectName(objectName);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(kMethodCellHeight);
    }

    void setLabel(const QString& label) {
        setText(label);
        setAccessibleName(label);
        // Depends on the text and the width, so it is worked out again here and in resizeEvent().
        _updateToolTip();
        update();
    }

    // Both hints are fixed and ignore the label, so a long translation can't widen the row; it is
    // cut short instead.
    QSize sizeHint() const override { return {120, kMethodCellHeight}; }
    QSize minimumSizeHint() const override { return {60, kMethodCellHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        PaintedButton::resizeEvent(event);
        _updateToolTip();
    }

    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            // Applies to everything painted after it, so fill, outline, icon and label fade
            // together.
            painter.setOpacity(0.5);
        }
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        painter.fillPath(shape, fieldOnCard(theme));
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
        painter.setPen(QPen(theme.colors.outlineVariant, 1));
        painter.drawPath(shape);

        const QFont font = theme.font(TextStyle::labelLarge, 600);
        const QFontMetricsF metrics(font, this);
        const QString shown = _shownLabel();
        const qreal contentWidth = kIcon + kGap + metrics.horizontalAdvance(shown);
        // Icon, gap and label are centred as one block. In a cell 160 wide with a label of 62 the
        // content is 20 + 8 + 62 = 90, so the icon starts at 35 and the label at 63. The extra
        // pixel in the text box keeps rounding from clipping the last letter.
        const qreal start = (width() - contentWidth) / 2;
        const QRect iconBox(int(std::lround(start)), (height() - kIcon) / 2, kIcon, kIcon);
        const QRectF textBox(start + kIcon + kGap, 0, contentWidth - kIcon - kGap + 1, height());
        const Qt::LayoutDirection direction = layoutDirection();
        // The boxes are computed from left to right and mirrored here. In that 160-pixel cell the
        // icon at 35 moves to 160 - 35 - 20 = 105 when the layout runs from right to left.
        _icon.paint(painter, QStyle::visualRect(direction, rect(), iconBox), theme.colors.primary);
        painter.setFont(font);
        painter.setPen(theme.colors.onSurface);
        painter.drawText(QStyle::visualRect(direction, rect(), textBox.toAlignedRect()),
                         Qt::AlignVCenter | Qt::AlignLeading, shown);
        if (isFocusVisible()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11.5, 11.5);
            paintFocusRing(painter, ring, theme);
        }
    }

private:
    static constexpr int kIcon = 20;
    static constexpr int kGap = 8;

    QString _shownLabel() const {
        const QFontMetricsF metrics(TavrikTheme::of(this).font(TextStyle::labelLarge, 600), this);
        // The room for the label is the width less 12 pixels at each side, the icon and the gap; a
        // cell 160 wide has 108 left. Painting and the tooltip both use this, so they agree on
        // whether the label was cut.
        return metrics.elidedText(text(), Qt::ElideRight, width() - 24.0 - kIcon - kGap);
    }

    // A label cut short is there whole as the tooltip.
    void _updateToolTip() { setToolTip(_shownLabel() == text() ? QString() : text()); }

    Icon _icon;
};

namespace {

// The green of the filled button, with the theme's focus ring round a fill that stops inside it
// while it has the focus, so the ring stands against the screen around it.
void stylePrimaryButton(QPushButton* button) {
    const QColor green = QColor::fromRgba(kSignInGreen);
    // The border is always 2 pixels wide and merely changes colour with the focus, so the button
    // doesn't move. The order of the rules matters: hover, pressed and disabled weigh the same,
    // and the later one wins, so a button that is hovered and pressed takes the pressed colour.
    button->setStyleSheet(
        u"QPushButton { background: %1; color: white; border-radius: 14px; font-size: 15px;"
        " font-weight: 600; padding: 0 20px; border: 2px solid transparent; }"
        " QPushButton:hover { background: %2; }"
        " QPushButton:pressed { background: %3; }"
        " QPushButton:focus { border-color: %4; background-clip: padding; }"
        " QPushButton:disabled { background: %5; color: white; }"_s.arg(
            css(green), css(green.lighter(108)), css(green.darker(112)),
            css(TavrikTheme::of(button).focusRing), css(TavrikTheme::withOpacity(green, 0.4))));
}

// The filled green button of the two forms, with a white spinner in place of its label while a
// sign-in runs.
BusyButton* primaryButton(const QString& objectName, QWidget* parent) {
    auto* button = new BusyButton(QString(), parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(kPrimaryButtonHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setSpinnerColor(QColor(Qt::white));
    stylePrimaryButton(button);
    return button;
}

QHBoxLayout* methodRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kMethodGap);
    return row;
}

TextField* emailField(const QString& objectName, QWidget* parent) {
    auto* field = new TextField(kEmailLabel, parent);
    field->setObjectName(objectName);
    field->setFillRole(&fieldOnCard);
    field->setLeadingIcon(Icon(u"mail"_s, IconStyle::outlined));
    field->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase);
    return field;
}

TextField* passwordField(const QString& objectName, QWidget* parent) {
    auto* field = new TextField(kPasswordLabel, parent);
    field->setObjectName(objectName);
    field->setFillRole(&fieldOnCard);
    field->setLeadingIcon(Icon(u"lock"_s, IconStyle::outlined));
    field->setPasswordMode(true);
    field->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    return field;
}

// A form's check clears as soon as the user edits the field again.
void clearErrorOnEdit(TextField* field) {
    QObject::connect(field, &TextField::textEdited, field,
                     [field] { field->setErrorText(QString()); });
}

// Writes the result into the field as well as returning it, so a submit that passes takes down an
// error from an earlier one.
bool validateEmail(TextField* field) {
    // Only the at sign is checked: the service judges the rest.
    const bool valid = field->text().contains(u'@');
    field->setErrorText(valid ? QString() : kInvalid);
    return valid;
}

} // namespace

LoginScreen::LoginScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"LoginScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new FormColumn(kMaxWidth, 24, this);
    outer->addWidget(column);
    QVBoxLayout* rows = column->column();

    _hero = new LoginHero(column->content());
    _hero->mark()->onLongPress = [this] {
        fireAndForget(_showServerDialog(), u"server address dialog"_s);
    };
    rows->addWidget(_hero);
    rows->addSpacing(24);

    auto* card = new Card(column->content());
    card->setObjectName(u"login-card"_s);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(18);
    _pill = new LoginSegPill(card);
    // The pill's choice goes through setCurrentTab(), which decides whether it is a change and
    // then calls select(), so clicks, arrow keys and calls from code take the same path.
    _pill->onChosen = [this](int index) { setCurrentTab(index); };
    cardLayout->addWidget(_pill);
    _signInForm = _buildSignInForm();
    _signUpForm = _buildSignUpForm();
    _signInForm->setParent(card);
    _signUpForm->setParent(card);
    cardLayout->addWidget(_signInForm);
    cardLayout->addWidget(_signUpForm);
    // Matches the pill, which starts with its first segment checked.
    _signUpForm->hide();
    rows->addWidget(card);

    // Does nothing when no catalogue is found yet; showEvent() calls it again once the screen is
    // in its window.
    _applyTexts();
}

LoginScreen::~LoginScreen() = default;

QWidget* LoginScreen::_buildSignInForm() {
    auto* form = new QWidget;
    form->setObjectName(u"login-signin-form"_s);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    _loginEmail = emailField(u"login-email"_s, form);
    _loginPassword = passwordField(u"login-password"_s, form);
    clearErrorOnEdit(_loginEmail);
    clearErrorOnEdit(_loginPassword);
    connect(_loginEmail, &TextField::returnPressed, this,
            [this] { _loginPassword->setFocus(Qt::TabFocusReason); });
    // Enter goes through the button, as a click does, and so runs the operation set on it below.
    // The button is read when the key is pressed, by which time it has been created.
    connect(_loginPassword, &TextField::returnPressed, this, [this] { _loginSubmit->trigger(); });
    layout->addWidget(_loginEmail);
    layout->addWidget(_loginPassword);

    _loginError = new LoginErrorBanner(u"login-error"_s, form);
    layout->addWidget(_loginError);

    _loginSubmit = primaryButton(u"login-submit"_s, form);
    // The button is handed the coroutine to run. Its busy state is also set from the account in
    // _refresh(), which covers sign-ins begun by other means.
    _loginSubmit->setOperation([this] { return _submit(); });
    layout->addWidget(_loginSubmit);

    auto* divider = new LoginOrDivider(form);
    _loginDivider = divider->label();
    layout->addWidget(divider);

    _codeCell =
        new LoginMethodCell(u"login-method-code"_s, Icon(u"mail"_s, IconStyle::outlined), form);
    _passphraseCell = new LoginMethodCell(u"login-method-passphrase"_s,
                                          Icon(u"password"_s, IconStyle::outlined), form);
    _qrCell =
        new LoginMethodCell(u"login-method-qr"_s, Icon(u"qr_code"_s, IconStyle::filled), form);
    _scanCell = new LoginMethodCell(u"login-method-scan"_s,
                                    Icon(u"qr_code_scanner"_s, IconStyle::filled), form);
    connect(_codeCell, &QAbstractButton::clicked, this, &LoginScreen::_pushCodeLogin);
    connect(_passphraseCell, &QAbstractButton::clicked, this, &LoginScreen::_pushPassphraseLogin);
    connect(_qrCell, &QAbstractButton::clicked, this, &LoginScreen::_pushQrDisplay);
    // The one method here that waits for a result: the scanned text returns to this screen, and
    // the coroutine signs in with it.
    connect(_scanCell, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_signInByScanningQr(), u"scan hand-off QR"_s); });
    QHBoxLayout* first = methodRow();
    first->addWidget(_codeCell, 1);
    first->addWidget(_passphraseCell, 1);
    layout->addLayout(first);
    QHBoxLayout* second = methodRow();
    second->addWidget(_qrCell, 1);
    second->addWidget(_scanCell, 1);
    layout->addLayout(second);
    return form;
}

QWidget* LoginScreen::_buildSignUpForm() {
    auto* form = new QWidget;
    form->setObjectName(u"login-signup-form"_s);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    _signupEmail = emailField(u"signup-email"_s, form);
    _signupPassword = passwordField(u"signup-password"_s, form);
    clearErrorOnEdit(_signupEmail);
    clearErrorOnEdit(_signupPassword);
    connect(_signupEmail, &TextField::returnPressed, this,
            [this] { _signupPassword->setFocus(Qt::TabFocusReason); });
    connect(_signupPassword, &TextField::returnPressed, this, [this] { _signupSubmit->trigger(); });
    layout->addWidget(_signupEmail);
    layout->addWidget(_signupPassword);

    // Optional help for the sign-up: its own validate() is asked at submit, and its code is sent
    // along with the address and password.
    _referral = new ReferralCodeField(QString(), form);
    _referral->field()->setFillRole(&fieldOnCard);
    connect(_referral, &ReferralCodeField::returnPressed, this,
            [this] { _signupSubmit->trigger(); });
    layout->addWidget(_referral);

    _signupError = new LoginErrorBanner(u"signup-error"_s, form);
    layout->addWidget(_signupError);

    _signupSubmit = primaryButton(u"signup-submit"_s, form);
    _signupSubmit->setOperation([this] { return _submitSignup(); });
    layout->addWidget(_signupSubmit);

    auto* divider = new LoginOrDivider(form);
    _signupDivider = divider->label();
    layout->addWidget(divider);

    _signupPassphraseCell = new LoginMethodCell(u"signup-method-passphrase"_s,
                                                Icon(u"password"_s, IconStyle::outlined), form);
    connect(_signupPassphraseCell, &QAbstractButton::clicked, this,
            &LoginScreen::_pushPassphraseSignup);
    QHBoxLayout* row = methodRow();
    row->addWidget(_signupPassphraseCell, 1);
    layout->addLayout(row);
    return form;
}

// Splits at commas, trims each piece and drops the blank ones: "a, ,b" gives a and b, and an empty
// setting gives an empty list, not a list with one empty entry.
QStringList LoginScreen::parseFrontsList(const QString& setting) {
    QStringList fronts;
    for (const QString& piece : setting.split(u',')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            fronts.append(trimmed);
        }
    }
    return fronts;
}

QStringList LoginScreen::serverFrontsList() {
    return parseFrontsList(QString::fromUtf8(build_config::kFrontAddresses));
}

QString LoginScreen::currentLanguage(const QWidget* widget) {
    const AppLocalizations* l10n = AppLocalizations::of(widget);
    if (!l10n) {
        return {};
    }
    // The service writes its e-mails in these; Kazakh is offered by the interface only.
    const QString code = l10n->localeName().toLower();
    static const QStringList kServed{u"ru"_s, u"en"_s, u"zh"_s, u"fa"_s};
    // The match is exact: "en" is passed on, while a name with a region, such as "en_us", or one
    // outside the list gives an empty string. Callers hand that to the account as it is.
    return kServed.contains(code) ? code : QString();
}

// Turns the account's error code into a text in the current language. _refresh() calls it each
// time it draws, so a banner that is showing changes language with the rest. Comparison is exact,
// and two pairs of codes share a text.
QString LoginScreen::_errorText(const QString& code, const AppLocalizations& l10n) {
    if (code == u"invalid_credentials") {
        return l10n.errInvalidCredentials();
    }
    if (code == u"device_limit_reached") {
        return l10n.errDeviceLimit();
    }
    if (code == u"refresh_rejected") {
        return l10n.errSessionExpired();
    }
    if (code == u"handoff_expired") {
        return l10n.errHandoffExpired();
    }
    if (code == u"email_taken") {
        return l10n.emailAlreadyRegistered();
    }
    if (code == u"weak_password") {
        return l10n.passwordTooWeak();
    }
    if (code == u"signup_proof_required" || code == u"captcha_required") {
        return l10n.errSignupProofRequired();
    }
    if (code == u"signup_proof_failed" || code == u"captcha_failed") {
        return l10n.errSignupProofFailed();
    }
    if (code == u"server_url_missing") {
        return l10n.errServerUnreachable();
    }
    if (code == u"network_error") {
        return l10n.errNetworkError();
    }
    if (code == u"server_error") {
        return l10n.errServerError();
    }
    if (code == u"unexpected_error") {
        return l10n.errUnexpectedError();
    }
    // A code without a text of its own is shown inside a general message, so the user can still
    // pass it on.
    return l10n.errLoginFailedGeneric(code);
}

void LoginScreen::setCurrentTab(int tab) {
    // Choosing the current tab again ends here, before the error is cleared, so a banner isn't
    // lost by clicking the tab it is on. Values other than the two tabs are ignored as well.
    if (tab == _tab || (tab != signInTab && tab != signUpTab)) {
        return;
    }
    // The banner belongs to the tab the user leaves.
    if (_account) {
        // Both banners show the account's one error. Left in place, a failed sign-in would appear
        // again under the sign-up form.
        _account->clearLoginError();
    }
    _tab = tab;
    _pill->select(tab);
    _signInForm->setVisible(tab == signInTab);
    _signUpForm->setVisible(tab == signUpTab);
    // Comes last, since the screen's name is taken from _tab. Clearing the error above may already
    // have redrawn the screen with the old tab.
    _refresh();
}

QCoro::Task<> LoginScreen::_submit() {
    // Both fields are checked before the function returns, so a form with two mistakes shows both
    // errors at once.
    const bool emailValid = validateEmail(_loginEmail);
    const bool passwordValid = !_loginPassword->text().isEmpty();
    _loginPassword->setErrorText(passwordValid ? QString() : kRequired);
    if (!emailValid || !passwordValid || !_account) {
        co_return;
    }
    // Everything needed is copied into the coroutine before its wait, and nothing of the screen is
    // used after it, so no guard on the screen itself is held.
    QPointer<AccountProvider> account = _account;
    // The address is trimmed, but the password is sent as typed, because spaces may belong to it.
    const QString email = _loginEmail->text().trimmed();
    const QString password = _loginPassword->text();
    // The outcome reaches the screen as the account's state: the gate on success, the banner on
    // failure.
    co_await account->login(email, currentLanguage(this), password);
}

QCoro::Task<> LoginScreen::_submitSignup() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const bool emailValid = validateEmail(_signupEmail);
    const QString password = _signupPassword->text();
    QString passwordError;
    // An empty password is reported as required, one of three characters as too weak, and from
    // eight characters on the error text stays empty, which clears the field's error below.
    if (password.isEmpty()) {
        passwordError = kRequired;
    } else if (password.size() < 8 && l10n) {
        passwordError = l10n->passwordTooWeak();
    }
    _signupPassword->setErrorText(passwordError);
    // Called on a line of its own and not inside the condition below, where a wrong address would
    // skip it and leave the referral field's error unshown.
    const bool referralValid = _referral->validate();
    if (!emailValid || !passwordError.isEmpty() || !referralValid || !_account) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    co_await account->registerAccount(_signupEmail->text().trimmed(), currentLanguage(this),
                                      password, _referral->code());
}

QCoro::Task<> LoginScreen::_signInByScanningQr() {
    QPointer self(this);
    Navigator* navigator = Navigator::of(this);
    // A sign-in that is already running isn't joined by a second one; _refresh() disables the cell
    // for the same time.
    if (!navigator || !_account || _account->busy()) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    // The scanner in hand-off mode closes with the scanned text.
    const std::optional<QString> scanned =
        co_await navigator->push<QString>(new QrScannerScreen(QrScanMode::handoff));
    // The scanner can stay open for long, so screen and account are both checked again. No text
    // means that it was closed without a scan.
    if (!self || !scanned || !account) {
        co_return;
    }
    QString token = *scanned;
    // Accepts the token with or without the prefix: the prefix followed by abc gives abc, and a
    // bare abc passes unchanged.
    const qsizetype prefix = token.indexOf(kHandoffPrefix);
    if (prefix >= 0) {
        token.remove(prefix, kHandoffPrefix.size());
    }
    // Trimmed after the prefix is gone, so blanks between the two are removed as well. If nothing
    // is left, no sign-in is started.
    token = token.trimmed();
    if (token.isEmpty()) {
        co_return;
    }
    co_await account->loginWithHandoff(token);
}

QCoro::Task<> LoginScreen::_showServerDialog() {
    QPointer self(this);
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!navigator || !l10n || !_account) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    const QString fallback = account->defaultBaseUrl();
    QString current = account->serverUrl().value_or(QString()).trimmed();
    // With no address stored, or a blank one, the dialog shows the default as the current address,
    // and the comparison further down treats it that way too.
    if (current.isEmpty()) {
        current = fallback;
    }

    auto* dialog = new Dialog;
    dialog->setObjectName(u"server-dialog"_s);
    dialog->setTitle(l10n->qaServerTitle());
    dialog->setText(l10n->qaServerBody());
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    auto* field = new TextField(QString(), content);
    field->setObjectName(u"server-address"_s);
    field->setText(current);
    field->lineEdit()->setAccessibleName(l10n->qaServerTitle());
    field->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase);
    auto* now = new ThemedLabel(l10n->qaServerCurrent(current), TextStyle::bodySmall, content);
    now->setObjectName(u"server-current"_s);
    now->setColorRole(theme_color::muted);
    now->setWordWrap(true);
    // The address is text that a user typed in, so it is shown literally and not read as markup.
    now->setTextFormat(Qt::PlainText);
    contentLayout->addWidget(field);
    contentLayout->addWidget(now);
    dialog->setContent(content);
    QPushButton* reset =
        dialog->addButton(l10n->qaServerReset(), Dialog::ButtonStyle::text, u"server-reset"_s);
    QPushButton* cancel =
        dialog->addButton(l10n->cancel(), Dialog::ButtonStyle::text, u"server-cancel"_s);
    QPushButton* save =
        dialog->addButton(l10n->save(), Dialog::ButtonStyle::filled, u"server-save"_s);
    // Reset returns the default address as if it had been typed and saved, so it runs through the
    // same checks as Save. Cancel returns no value, which ends the coroutine without a change.
    connect(reset, &QPushButton::clicked, dialog, [dialog, fallback] { dialog->pop(fallback); });
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->pop(); });
    connect(save, &QPushButton::clicked, dialog, [dialog, field] { dialog->pop(field->text()); });
    connect(field, &TextField::returnPressed, dialog,
            [dialog, field] { dialog->pop(field->text()); });
    dialog->setInitialFocus(field->lineEdit());

    const std::optional<QString> chosen = co_await navigator->push<QString>(dialog);
    // Just the account is checked here: the new address is stored even if the screen has gone. The
    // screen matters only for the message afterwards.
    if (!chosen || !account) {
        co_return;
    }
    const QString next = chosen->trimmed();
    // A blank or unchanged address is dropped without a message. Pressing Reset while the default
    // is already in use ends here as well.
    if (next.isEmpty() || next == current) {
        co_return;
    }
    co_await account->setServerUrl(next);
    if (self) {
        // Read now: a change of language while the dialog was open replaced the catalogue.
        l10n = AppLocalizations::of(self);
        if (MessageHost* messages = MessageHost::of(self); messages && l10n) {
            messages->showMessage(l10n->qaServerChanged());
        }
    }
}

// Opens the page and awaits no result, like the three functions after it. Without a navigator the
// click has no effect.
void LoginScreen::_pushCodeLogin() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new LoginCodeScreen);
    }
}

void LoginScreen::_pushPassphraseLogin() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new PassphraseLoginScreen);
    }
}

void LoginScreen::_pushPassphraseSignup() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new PassphraseSignupScreen);
    }
}

void LoginScreen::_pushQrDisplay() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new QrLoginDisplayScreen);
    }
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_firstShown) {
        return;
    }
    // The setup below runs once, at the first showing, and isn't repeated when the screen is
    // hidden and shown again. The providers therefore have to be in place by then.
    _firstShown = true;
    Providers* providers = Providers::of(this);
    if (!providers) {
        return;
    }
    // May be null. _refresh() then draws an idle form without an error, and the submits end after
    // validating their fields.
    _account = providers->find<AccountProvider>();
    if (_account) {
        connect(_account, &AccountProvider::changed, this, &LoginScreen::_refresh);
    }
    if (BrandProvider* brand = BrandProvider::nearest(this)) {
        connect(brand, &BrandProvider::changed, this, &LoginScreen::_refresh);
    }
    // Repeats the constructor's call, now with a catalogue within reach, and through _refresh()
    // draws the account's and the brand's state for the first time.
    _applyTexts();
    // The window's theme is known once the screen is in it.
    stylePrimaryButton(_loginSubmit);
    stylePrimaryButton(_signupSubmit);
    // After the first frame: a client without an address gets the build's.
    QTimer::singleShot(0, this, [this] {
        // Asked when the timer fires, not when it is set, so an address stored in between isn't
        // overwritten. The screen is the timer's context, so nothing runs if it is destroyed
        // first.
        if (_account && !_account->hasServerUrl()) {
            fireAndForget(_account->setServerUrl(_account->defaultBaseUrl()),
                          u"default server address"_s);
        }
    });
}

// Draws all that depends on the brand, the account and the current tab. It reads everything afresh
// and can be called at any time, in any number.
void LoginScreen::_refresh() {
    _hero->setBrand(brandOf(this));
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const bool busy = _account && _account->busy();
    const std::optional<QString> error =
        _account ? _account->loginError() : std::optional<QString>();
    const QString message = error && l10n ? _errorText(*error, *l10n) : QString();
    // Both forms get the same message; the hidden one isn't seen, and setCurrentTab() clears the
    // error before showing it.
    _loginError->setMessage(message);
    _signupError->setMessage(message);
    if (l10n) {
        setScreenName(this, _tab == signInTab ? l10n->tabSignIn() : l10n->tabSignUp());
    }
    _loginSubmit->setBusy(busy);
    _signupSubmit->setBusy(busy);
    // A running sign-in locks the cells of both forms and the referral field. The address and
    // password fields stay open to edits, which don't affect the request: the submits passed their
    // values on when it began.
    for (LoginMethodCell* cell :
         {_codeCell, _passphraseCell, _qrCell, _scanCell, _signupPassphraseCell}) {
        cell->setEnabled(!busy);
    }
    _referral->setEnabled(!busy);
}

void LoginScreen::_applyTexts() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n) {
        return;
    }
    _pill->setLabels(l10n->tabSignIn(), l10n->tabSignUp());
    for (TextField* field : {_loginPassword, _signupPassword}) {
        field->setPasswordMode(true, l10n->showPassword(), l10n->hidePassword());
    }
    _loginSubmit->setText(l10n->lgSignIn());
    _loginSubmit->setAccessibleName(l10n->lgSignIn());
    _signupSubmit->setText(l10n->signUpEmailButton());
    _signupSubmit->setAccessibleName(l10n->signUpEmailButton());
    _loginDivider->setText(l10n->lgOtherWays());
    _signupDivider->setText(l10n->signUpDividerOr());
    _codeCell->setLabel(l10n->lcEntry());
    _passphraseCell->setLabel(l10n->lgPassphrase());
    _qrCell->setLabel(kQrLabel);
    _scanCell->setLabel(l10n->lgScanQr());
    _signupPassphraseCell->setLabel(l10n->lgPassphrase());
    // An error that isn't the fixed text for an empty password can only be the one about length,
    // as _submitSignup() sets no other. It is written again in the new language, while the fixed
    // text stays.
    if (_signupPassword->hasError() && _signupPassword->errorText() != kRequired) {
        _signupPassword->setErrorText(l10n->passwordTooWeak());
    }
    // The banners and the screen's name come from the catalogue as well, so a change of language
    // has to end with a redraw.
    _refresh();
}

void LoginScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Covers a change of language while the screen is open; the typed text in the fields is
        // not touched.
        _applyTexts();
    } else if (event->type() == QEvent::PaletteChange && _loginSubmit && _signupSubmit) {
        // The sheet holds the old theme's focus colour until it is built again. The check on the
        // buttons covers a palette change that arrives before the forms exist.
        stylePrimaryButton(_loginSubmit);
        stylePrimaryButton(_signupSubmit);
    }
    QWidget::changeEvent(event);
}
