/*
 * Puts a title, a two-way switch and one view in a single column. The constructor makes the title
 * and the switch; the view has to wait for attach(), which brings the state objects it is built
 * from. From then on setSegment(), called from outside or by the switch, has _buildView() replace
 * the view. _arrange() places the parts for the current width after a build, a show or a resize,
 * and then puts the Tab order in line with what is seen.
 */
#include "screens/routes/routes_screen.h"

#include "l10n/app_localizations.h"
#include "screens/routes/locations_view.h"
#include "screens/routes/policies_view.h"
#include "services/account/account_provider.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/layout.h"
#include "toolkit/bindings.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Any initial value but policiesSegment falls back to locations, whereas setSegment() ignores a
// value it does not know.
RoutesScreen::RoutesScreen(int initialSegment, QWidget* parent)
    : QWidget(parent)
    , _segment(initialSegment == policiesSegment ? policiesSegment : locationsSegment) {
    setObjectName(u"RoutesScreen"_s);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    _title = new ThemedLabel(QString(), TextStyle::headlineSmall, this);
    _title->setObjectName(u"routes-title"_s);
    _title->setTextStyle(TextStyle::headlineSmall, 700);
    // The margins on a layout: the window's style sheet owns the labels' own margins.
    auto* titleBox = new QVBoxLayout;
    titleBox->setContentsMargins(20, 20, 20, 12);
    titleBox->addWidget(_title);
    _column->addLayout(titleBox);

    _segmentBox = new QWidget(this);
    auto* segmentRow = new QHBoxLayout(_segmentBox);
    segmentRow->setContentsMargins(16, 0, 16, 12);
    _segments = new SegmentedButton(_segmentBox);
    _segments->setObjectName(u"routes-segments"_s);
    // Made without words; _retranslate() fills them in by index, so the two entries stand in the
    // order of the Segment enum.
    _segments->setSegments({{QString(), std::nullopt}, {QString(), std::nullopt}});
    _segments->setCurrentIndex(_segment);
    segmentRow->addWidget(_segments);
    connect(_segments, &SegmentedButton::currentIndexChanged, this, &RoutesScreen::setSegment);
    _column->addWidget(_segmentBox);
    bindTexts(this, [this](const AppLocalizations& t) { _retranslate(t); });
}

void RoutesScreen::attach(Providers& providers) {
    _providers = &providers;
    _buildView();
}

void RoutesScreen::setSegment(int segment) {
    if (segment != locationsSegment && segment != policiesSegment) {
        return;
    }
    {
        // Without the blocker, moving the switch from code would emit currentIndexChanged and
        // enter this method a second time.
        const QSignalBlocker quiet(_segments);
        _segments->setCurrentIndex(segment);
    }
    // Choosing the current segment again keeps its view and the state in it. Before attach() there
    // is no view, so the choice is just recorded and attach() builds from it.
    if (segment == _segment && _view) {
        return;
    }
    _segment = segment;
    if (_providers) {
        _buildView();
    }
}

void RoutesScreen::_buildView() {
    if (_view) {
        _view->hide();
        // Hidden at once but deleted from the event loop, so a call still running inside the old
        // view can return.
        _view->deleteLater();
    }
    // The policy state object is made at its first look-up, which starts its poll of the engine.
    if (_segment == policiesSegment) {
        _view =
            new PoliciesView(_providers->get<PolicyProvider>(), _providers->get<TunnelProvider>(),
                             _providers->get<SplitTunnelProvider>(), this);
    } else {
        _view = new LocationsView(_providers->get<AccountProvider>(),
                                  _providers->get<TunnelProvider>(), this);
    }
    // The new view is not in the column yet; clearing the flag makes _arrange() run even though
    // the width has not changed.
    _arranged = false;
    _arrange();
    _view->show();
}

void RoutesScreen::_arrange() {
    const bool wide = isWideLayout(this);
    // Resizing does no work here until the width crosses between narrow and wide.
    if (_arranged && wide == _wide) {
        return;
    }
    _arranged = true;
    _wide = wide;
    // Wide: title, switch, view. Narrow: title, view, switch at the bottom.
    _column->removeWidget(_segmentBox);
    if (_view) {
        _column->removeWidget(_view);
        _column->addWidget(_view, 1);
    }
    // Index 1 is right after the title. count() is read with the switch taken out, so it means the
    // end, past an old view still awaiting deletion.
    _column->insertWidget(wide ? 1 : _column->count(), _segmentBox);
    auto* row = static_cast<QHBoxLayout*>(_segmentBox->layout());
    row->setContentsMargins(16, wide ? 0 : 8, 16, 12);
    _orderTabStops();
}

void RoutesScreen::_orderTabStops() {
    if (!_view) {
        return;
    }
    // The focus chain runs in the order widgets were made: the switch before the view, and a
    // control a view adds later (a rule's row) after both.
    QList<QWidget*> viewStops;
    QWidget* window = this->window();
    for (QWidget* widget = window->nextInFocusChain(); widget != window;
         widget = widget->nextInFocusChain()) {
        // Collected in chain order, which keeps the view's own order among its controls.
        if (widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy() &&
            _view->isAncestorOf(widget)) {
            viewStops.append(widget);
        }
    }
    if (viewStops.isEmpty()) {
        return;
    }
    QList<QWidget*> switchStops;
    for (int i = 0; i < _segments->count(); ++i) {
        switchStops.append(_segments->segment(i));
    }
    const QList<QWidget*> order = _wide ? switchStops + viewStops : viewStops + switchStops;
    // Links neighbours in pairs: in the wide layout, segments s0, s1 and view controls v0, v1 give
    // s0 to s1, s1 to v0, v0 to v1.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

bool RoutesScreen::focusNextPrevChild(bool next) {
    // Repeated before a Tab move, since no signal connected here tells that the view has gained a
    // control.
    _orderTabStops();
    return QWidget::focusNextPrevChild(next);
}

void RoutesScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _arrange();
}

void RoutesScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrange();
}

void RoutesScreen::_retranslate(const AppLocalizations& t) {
    _title->setText(t.rtTitle());
    _segments->setSegmentLabel(locationsSegment, t.rtTabLocations());
    _segments->setSegmentLabel(policiesSegment, t.rtTabPolicies());
    _segments->setAccessibleName(t.rtTitle());
}
