/*
 * Wraps one banner and shows or hides itself from two sources: whether the id is dismissed, and
 * whether the banner has hidden itself. Both the dismissals' signal and the filter on the banner
 * end in _refresh, which reads the two afresh. A click on the close button only records the
 * dismissal; the hiding follows from the signal. The button is no part of the layout, so it is
 * placed by hand on resize and on a change of direction.
 */
#include "screens/connect/banners/dismissible_banner.h"

#include "l10n/app_localizations.h"
#include "screens/connect/banners/banner_dismissals.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon_button.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kIconSize = 16;
// The icon with 4 of room on every side.
constexpr int kBoxSize = kIconSize + 2 * 4;
constexpr qreal kIconOpacity = 0.8;

} // namespace

DismissibleBanner::DismissibleBanner(QString id, QWidget* banner, BannerDismissals* dismissals,
                                     QWidget* parent)
    : QWidget(parent)
    , _id(std::move(id))
    , _banner(banner)
    , _dismissals(dismissals) {
    setObjectName(QStringLiteral("dismissible-banner-") + _id);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without margins the banner fills this widget, which lets _placeClose use the widget's own
    // size as the banner's.
    layout->addWidget(_banner);
    _banner->installEventFilter(this);
    if (_dismissals) {
        connect(_dismissals, &BannerDismissals::changed, this, &DismissibleBanner::_refresh);
        _close = new IconButton(Icon(QStringLiteral("close"), IconStyle::filled), kIconSize,
                                kBoxSize, this);
        _close->setObjectName(QStringLiteral("banner-close-") + _id);
        _close->setFixedSize(_close->sizeHint());
        _close->setColorRole([](const TavrikTheme& theme) {
            const QColor ink = theme.colors.onSurfaceVariant.isValid()
                                   ? theme.colors.onSurfaceVariant
                                   : theme.colors.onSurface;
            return TavrikTheme::withOpacity(ink, kIconOpacity);
        });
        bindTexts(_close, [this](const AppLocalizations& t) { _close->setLabel(t.closeLabel()); });
        connect(_close, &QAbstractButton::clicked, this, [this] {
            // The pointer turns null when the dismissals are destroyed, so it is checked at each
            // click.
            if (_dismissals) {
                _dismissals->dismiss(_id);
            }
        });
        _placeClose();
    }
    _refresh();
}

// A banner 400 wide with a button of 24 gives x = 354. One only 30 wide would give -16, which is
// held at 0.
QPoint DismissibleBanner::closePosition(QSize bannerSize, QSize closeSize) {
    const int width = bannerSize.width();
    const int height = bannerSize.height();
    return {std::clamp(width - kCloseEndInset - closeSize.width(), 0, width),
            std::clamp(kCloseTop, 0, height)};
}

bool DismissibleBanner::event(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        _placeClose();
    }
    return QWidget::event(event);
}

bool DismissibleBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _banner &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        _refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void DismissibleBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeClose();
}

void DismissibleBanner::_refresh() {
    const bool dismissed = _dismissals && _dismissals->isHidden(_id);
    // isHidden tells whether the banner itself was hidden. isVisible would also be false because
    // of a hidden wrapper, which could then never come back.
    const bool shows = !dismissed && !_banner->isHidden();
    // A banner without its parent yet must not open a window of its own.
    if (!shows) {
        hide();
    } else if (parentWidget()) {
        show();
    }
}

void DismissibleBanner::_placeClose() {
    if (!_close) {
        return;
    }
    QPoint at = closePosition(size(), _close->size());
    if (layoutDirection() == Qt::RightToLeft) {
        // The end corner is the left one.
        at.setX(std::max(0, width() - at.x() - _close->width()));
    }
    _close->move(at);
    _close->raise();
}
