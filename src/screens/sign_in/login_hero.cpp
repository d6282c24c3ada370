/*
 * Shows the brand's logo with its name below, and turns a held press on the logo into a callback.
 * A new brand passes its address to the mark, which draws the packaged icon until a background
 * fetch brings a usable image. The stored address tells whether an answer is still wanted when it
 * arrives. The network has to be set before the brand: an address given without it loads nothing,
 * and giving the same address again returns early.
 */
#include "screens/sign_in/login_hero.h"

#include "core/async/fire_and_forget.h"
#include "services/brand/runtime_brand.h"
#include "services/http/user_agent_client.h"
#include "theme/tavrik_theme.h"
#include "toolkit/themed_label.h"
#include "widgets/logo_mark.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLogoSize = 88;
constexpr int kLogoGlow = 22;
constexpr qreal kLogoRadius = 22;

} // namespace

LoginBrandMark::LoginBrandMark(std::chrono::milliseconds hold, QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"login-logo"_s);
    // Leaves room for the glow on every side of the tile: 88 + 2 * 22 makes a square of 132.
    setFixedSize(kLogoSize + 2 * kLogoGlow, kLogoSize + 2 * kLogoGlow);
    _hold.setSingleShot(true);
    _hold.setInterval(hold);
    QObject::connect(&_hold, &QTimer::timeout, this, [this] { _longPressed(); });
}

void LoginBrandMark::setLogoUrl(const QString& url) {
    if (url == _url) {
        return;
    }
    _url = url;
    // The old image goes at once, so the previous brand's logo is not shown while the new one
    // loads.
    _image = QImage();
    update();
    if (!url.isEmpty()) {
        fireAndForget(_load(url), u"login logo"_s);
    }
}

void LoginBrandMark::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(kLogoGlow, kLogoGlow, kLogoSize, kLogoSize);
    // The glow: rings of the primary colour fading outwards.
    constexpr int kRings = 10;
    painter.setPen(Qt::NoPen);
    // Drawn from the outermost ring inwards. Ring 10 spreads 22 pixels at an opacity of about
    // 0.0045, ring 1 spreads 2.2 at about 0.045; as they overlap, the colour builds up towards the
    // tile. The offset of 4 moves the glow slightly down.
    for (int ring = kRings; ring >= 1; --ring) {
        const qreal spread = kLogoGlow * ring / qreal(kRings);
        const qreal opacity = 0.05 * (1.0 - ring / qreal(kRings + 1));
        painter.setBrush(TavrikTheme::withOpacity(theme.colors.primary, opacity));
        painter.drawRoundedRect(tile.adjusted(-spread, -spread + 4, spread, spread + 4),
                                kLogoRadius + spread, kLogoRadius + spread);
    }
    QPainterPath shape;
    shape.addRoundedRect(tile, kLogoRadius, kLogoRadius);
    // Set only after the glow, which lies outside the tile and would be cut away. It gives a
    // square image rounded corners.
    painter.setClipPath(shape);
    if (!_image.isNull()) {
        // The card colour shows through where the image is transparent. The image is then scaled
        // to fill the tile.
        painter.fillPath(shape, theme.cardColor);
        painter.drawImage(tile, _image);
    } else {
        painter.fillPath(shape, LogoMark::kBackground);
        LogoMark::paintLabyrinth(painter, tile.adjusted(14, 14, -14, -14), theme.colors.primary);
    }
}

void LoginBrandMark::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _hold.start();
    }
}

// A release before the timer fires cancels the hold, so a short click does nothing.
void LoginBrandMark::mouseReleaseEvent(QMouseEvent*) {
    _hold.stop();
}

void LoginBrandMark::leaveEvent(QEvent*) {
    _hold.stop();
}

void LoginBrandMark::contextMenuEvent(QContextMenuEvent*) {
    _longPressed();
}

void LoginBrandMark::_longPressed() {
    // A context menu can open during a hold; stopping the timer keeps the callback from running a
    // second time.
    _hold.stop();
    if (onLongPress) {
        onLongPress();
    }
}

// Takes the address by value, because the coroutine goes on after the caller's string may be gone.
QCoro::Task<> LoginBrandMark::_load(QString url) {
    QPointer self(this);
    QNetworkAccessManager* network = _network;
    if (!network) {
        co_return;
    }
    QImage image;
    try {
        // The client's own rules: https only (plain http only to this computer), no cookies, a
        // bounded wait for the answer.
        UserAgentClient client(*network);
        HttpRequest request;
        request.url = url;
        request.bodyLimit = body_limits::kBrandImage;
        const HttpAnswer answer = co_await client.fetch(std::move(request));
        // Integer division accepts any status from 200 to 299. Data that cannot be decoded gives a
        // null image, which paintEvent treats as no image.
        if (answer.status / 100 == 2) {
            image = QImage::fromData(answer.body);
        }
    } catch (const std::exception&) {
        // The packaged icon stays.
    }
    // The mark may be gone by now, or have been given another address; a late answer for the old
    // one must not replace the new logo.
    if (!self || self->_url != url) {
        co_return;
    }
    _image = image;
    update();
}

LoginHero::LoginHero(std::chrono::milliseconds hold, QWidget* parent)
    : QWidget(parent)
    , _mark(new LoginBrandMark(hold, this))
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

// The name changes at once, while the logo follows when its fetch ends.
void LoginHero::setBrand(const RuntimeBrand& brand) {
    _name->setText(brand.name);
    _mark->setLogoUrl(brand.logoUrl);
}
