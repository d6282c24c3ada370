/*
 * Stacks the power button, the state text, the error and two lines of statistics by hand, without
 * a Qt layout. One routine, _arrange(), both measures and places, so the height promised to the
 * outer layout and the geometry given to the children come from the same sums. A resize and a
 * layout request from a child both end in _place(). Until setPowerButton() hands the button over,
 * its share of the height is simply left out.
 */
#include "screens/connect/connect_centre.h"

#include "screens/connect/connect_error_line.h"
#include "screens/connect/connect_trust_card.h"
#include "screens/connect/power_button.h"
#include "toolkit/tabular_text.h"
#include "toolkit/themed_label.h"

#include <QEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

ConnectCentre::ConnectCentre(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"connect-centre"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _status = new ThemedLabel(QString(), TextStyle::titleMedium, this);
    _status->setObjectName(u"connect-status"_s);
    _status->setTextStyle(TextStyle::titleMedium, 700);
    _status->setAlignment(Qt::AlignCenter);
    _error = new ConnectErrorLine(this);
    _error->hide();
    _uptime = new TabularLine(u"session-uptime"_s, this);
    _traffic = new TabularLine(u"session-traffic"_s, this);
}

void ConnectCentre::setPowerButton(PowerButton* button) {
    _power = button;
    _power->setParent(this);
    _power->show();
    _power->lower();
    updateGeometry();
    _place();
}

int ConnectCentre::heightForWidth(int width) const {
    return _arrange(width, false);
}

QSize ConnectCentre::sizeHint() const {
    int width = std::max(
        {_status->sizeHint().width(), _uptime->sizeHint().width(), _traffic->sizeHint().width()});
    if (_power) {
        width = std::max(width, _power->sizeHint().width());
    }
    return {width, heightForWidth(ConnectTrustCard::kMaxWidth)};
}

QSize ConnectCentre::minimumSizeHint() const {
    // Zero width lets the column shrink below the texts' own widths; the height is still the full
    // one, so a low window has to scroll rather than squeeze the lines.
    return {0, heightForWidth(ConnectTrustCard::kMaxWidth)};
}

void ConnectCentre::resizeEvent(QResizeEvent*) {
    _place();
}

bool ConnectCentre::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // With no QLayout here, a child whose size changed posts this request to its parent. The
        // children are placed at once, because a total height that stays the same brings no resize
        // event.
        updateGeometry();
        _place();
    }
    return QWidget::event(event);
}

void ConnectCentre::_place() {
    _arrange(width(), true);
}

int ConnectCentre::_arrange(int width, bool apply) const {
    const int glow = _power ? _power->glowMargin() : 0;
    int y = 0;
    if (_power) {
        // With a button 200 high and a glow of 30, the mark ends at 170 and the state text starts
        // at 186, 14 pixels inside the button's box. That overlap is why the texts are raised as
        // they are placed.
        const QSize button = _power->sizeHint();
        if (apply) {
            _power->setGeometry((width - button.width()) / 2, 0, button.width(), button.height());
        }
        // The mark's bottom edge, inside the room for its light.
        y = button.height() - glow;
    }
    y += kGapUnderMark;
    const auto line = [&](QWidget* widget, int height) {
        if (apply) {
            widget->setGeometry(0, y, width, height);
            widget->raise();
        }
        y += height;
    };
    line(_status, _status->sizeHint().height());
    if (!_error->isHidden()) {
        y += kGapUnderError;
        const QSize size = _error->sizeFor(std::min(width, int(ConnectTrustCard::kMaxWidth)));
        if (apply) {
            _error->setGeometry((width - size.width()) / 2, y, size.width(), size.height());
            _error->raise();
        }
        y += size.height();
    }
    y += kGapUnderState;
    line(_uptime, _uptime->sizeHint().height());
    y += kGapBetweenStatLines;
    line(_traffic, _traffic->sizeHint().height());
    // As much room below as the light keeps above, so the whole stays centred.
    return y + glow;
}
