#include "screens/shell/connection_status_bar.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/themed_label.h"
#include "widgets/banner_surface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDotSize = 8;
// The ring and the gap of screen background inside it, while the strip has keyboard focus.
constexpr int kRingRoom = 4;

} // namespace

ConnectionStatusBar::ConnectionStatusBar(TunnelProvider& tunnel, std::function<void()> onTap,
                                         QWidget* parent)
    : PaintedButton(parent)
    , _tunnel(tunnel)
    , _onTap(std::move(onTap)) {
    setObjectName(u"connection-status-bar"_s);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) {
            _onTap();
        }
    });
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    _label = new ThemedLabel(QString(), TextStyle::bodyMedium, this);
    _label->setObjectName(u"connection-status-label"_s);
    _label->setTextFormat(Qt::PlainText);
    _label->setTextStyle(TextStyle::bodyMedium, 500);
    _label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The room the label gets changes without the strip's own size: a longer button text, a new
    // language's wider letters.
    _label->installEventFilter(this);
    row->addWidget(_label, 1);
    _action = new QPushButton(this);
    _action->setObjectName(u"connection-status-action"_s);
    _action->setProperty("variant", u"text"_s);
    _action->setMinimumHeight(32);
    _action->setCursor(Qt::PointingHandCursor);
    row->addWidget(_action);
    connect(_action, &QPushButton::clicked, this, &ConnectionStatusBar::_runAction);

    _fade.setDuration(200);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _background = value.value<QColor>();
        update();
    });
    connect(&_tunnel, &TunnelProvider::changed, this, &ConnectionStatusBar::_refresh);
    // Restyled or moved, it takes its new colour at once rather than fading to it.
    bindTexts(this, [this](const AppLocalizations&) { _restyle(); });
    bindTheme(this, [this](const TavrikTheme&) { _restyle(); });
}

QString ConnectionStatusBar::errorLabel(const std::optional<QString>& error,
                                        const AppLocalizations& t) {
    if (!error) {
        return t.statusError();
    }
    if (*error == QLatin1String("no_network_permission")) {
        return t.noNetworkPermission();
    }
    if (*error == QLatin1String("biometric_required_canceled")) {
        return t.biometricRequiredCanceled();
    }
    return *error;
}

bool ConnectionStatusBar::isNeeded(TunnelState state) {
    return state == TunnelState::connecting || state == TunnelState::disconnecting ||
           state == TunnelState::error;
}

void ConnectionStatusBar::_refresh() {
    // Only the content follows the tunnel here: where the strip shows is its host's to decide,
    // and a theme or language change must not bring it up over a tab it stays off.
    const TunnelState state = _tunnel.state();
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!isNeeded(state) || !t) {
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    // Room on the start edge for the dot, which is painted; margins do not mirror by themselves.
    const int start = 16 + kDotSize + 10;
    if (layoutDirection() == Qt::RightToLeft) {
        layout()->setContentsMargins(8, 8, start, 8);
    } else {
        layout()->setContentsMargins(start, 8, 8, 8);
    }
    QColor background;
    QColor text = theme.colors.onSurface;
    if (state == TunnelState::error) {
        background = theme.colors.errorContainer();
        text = theme.colors.onErrorContainer();
        _dot = theme.colors.error;
        _fullText = errorLabel(_tunnel.error(), *t);
        _action->setText(t->retry());
        _action->setVisible(true);
    } else {
        // Opaque, so the page beneath never shows through the text.
        background =
            blendOver(TavrikTheme::withOpacity(status_colors::amber, 0.12), theme.background);
        _dot = status_colors::amber;
        if (state == TunnelState::connecting) {
            QString label;
            const int index = _tunnel.activeIndex();
            const auto& configs = _tunnel.configs();
            if (index >= 0 && index < static_cast<int>(configs.size())) {
                label = TunnelProvider::configLabel(configs[static_cast<size_t>(index)]);
            }
            _fullText = label.isEmpty() ? t->connecting() : t->connecting() + u" · "_s + label;
            _action->setText(t->cancel());
            _action->setVisible(true);
        } else {
            _fullText = t->disconnecting();
            _action->setVisible(false);
        }
    }
    _label->setColorRole([error = state == TunnelState::error](const TavrikTheme& current) {
        return error ? current.colors.onErrorContainer() : current.colors.onSurface;
    });
    _action->setStyleSheet(
        u"QPushButton { color: %1; padding: 0 12px; }"_s.arg(text.name(QColor::HexArgb)));
    _label->setToolTip(_fullText);
    setAccessibleName(_fullText);
    _elide();
    if (!_background.isValid()) {
        _background = background;
    } else if (background != _fade.endValue().value<QColor>()) {
        _fade.stop();
        _fade.setStartValue(_background);
        _fade.setEndValue(background);
        _fade.start();
    }
    update();
}

void ConnectionStatusBar::_runAction() {
    if (_tunnel.state() == TunnelState::error) {
        fireAndForget(_tunnel.connect(), u"status bar retry"_s);
    } else if (_tunnel.state() == TunnelState::connecting) {
        fireAndForget(_tunnel.disconnect(), u"status bar cancel"_s);
    }
}

void ConnectionStatusBar::_elide() {
    const QString shown =
        _label->fontMetrics().elidedText(_fullText, Qt::ElideRight, qMax(0, _label->width()));
    if (_label->text() != shown) {
        _label->setText(shown);
    }
}

bool ConnectionStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _label &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
        _elide();
    }
    return PaintedButton::eventFilter(watched, event);
}

void ConnectionStatusBar::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focused, the strip's colour stops inside the ring, which stands on the screen's own
    // background as every ring does: on the error colour it would hardly show.
    const bool ringed = isFocusVisible();
    if (ringed) {
        painter.fillRect(rect(), theme.background);
    }
    painter.fillRect(ringed ? rect().adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom)
                            : rect(),
                     _background);
    const int x = layoutDirection() == Qt::RightToLeft ? width() - 16 - kDotSize : 16;
    painter.setPen(Qt::NoPen);
    painter.setBrush(_dot);
    painter.drawEllipse(QRectF(x, (height() - kDotSize) / 2.0, kDotSize, kDotSize));
    if (ringed) {
        QPainterPath ring;
        ring.addRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(painter, ring, theme);
    }
}

void ConnectionStatusBar::changeEvent(QEvent* event) {
    PaintedButton::changeEvent(event);
    // The dot's room lies on the start edge.
    if (event->type() == QEvent::LayoutDirectionChange) {
        _restyle();
    }
}

void ConnectionStatusBar::_restyle() {
    _background = QColor();
    _refresh();
}
