/*
 * Builds the scrolling page where the user picks a tunnel exit, and carries out the pick. The
 * widgets are made once in the constructor; after that _refresh writes the account and tunnel
 * state into them, _retranslate writes the texts, and _showLoad picks which block of the list area
 * is visible. The countries arrive through a shared Load record, which lets the latency refresh
 * wait for the same load and lets a replaced load end without touching the screen. Automatic,
 * country and server picks all meet in _apply. The coroutines can outlast the view, so they hold
 * QPointers and test what they still need after a wait.
 */
#include "screens/routes/locations_view.h"

#include "core/async/fire_and_forget.h"
#include "core/async/settle_signal.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "screens/routes/auto_filter_card.h"
#include "screens/routes/country_list_view.h"
#include "screens/routes/ping_refresh.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon_view.h"
#include "toolkit/message_host.h"
#include "toolkit/painted_button.h"
#include "toolkit/spinner.h"
#include "toolkit/spinner_view.h"
#include "toolkit/themed_label.h"
#include "util/country_names.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog routesLog(u"[routes] "_s, TaggedLog::Output::printOnly);

constexpr std::chrono::milliseconds kAppliesOnConnectDuration{2000};
constexpr qreal kCardRadius = 14;

// The automatic choice: a green globe, "Auto · recommended", what it does, and a check mark
// while it is the choice.
class AutoCard : public PaintedButton {
public:
    explicit AutoCard(QWidget* parent)
        : PaintedButton(parent) {
        setObjectName(u"routes-auto"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        auto* globe = new IconView(Icon(u"public"_s, IconStyle::filled), 28, this);
        globe->setColor(status_colors::green);
        row->addWidget(globe, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        title = new ThemedLabel(QString(), TextStyle::titleMedium, this);
        title->setTextStyle(TextStyle::titleMedium, 700);
        recommended = new ThemedLabel(QString(), TextStyle::labelMedium, this);
        recommended->setObjectName(u"routes-auto-recommended"_s);
        recommended->setTextStyle(TextStyle::labelMedium, 600);
        recommended->setColorRole(theme_color::good);
        titleRow->addWidget(title);
        titleRow->addWidget(recommended, 0, Qt::AlignBaseline);
        titleRow->addStretch(1);
        subtitle = new ThemedLabel(QString(), TextStyle::bodySmall, this);
        subtitle->setColorRole(theme_color::muted);
        subtitle->setWordWrap(true);
        texts->addLayout(titleRow);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        check = new IconView(Icon(u"check_circle"_s, IconStyle::filled), 22, this);
        check->setColor(status_colors::green);
        check->setObjectName(u"routes-auto-check"_s);
        row->addWidget(check, 0, Qt::AlignVCenter);
        // The children let mouse events through, so a press or a hover over the texts and icons
        // reaches the button itself.
        for (QWidget* child : {static_cast<QWidget*>(globe), static_cast<QWidget*>(title),
                               static_cast<QWidget*>(recommended), static_cast<QWidget*>(subtitle),
                               static_cast<QWidget*>(check)}) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // The flag is false already; this call is here to hide the check mark.
        setSelected(false);
    }

    bool isSelected() const { return _selected; }

    // One choice of where the tunnel exits, checked while it is the choice.
    QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
    void addAccessibleStates(QAccessible::State& state) const override {
        state.checkable = true;
        state.checked = _selected;
    }

    void setSelected(bool selected) {
        // Nothing is left to do when both the flag and the check mark agree with the request. The
        // mark is tested too because, on the constructor's call, the flag already matches while
        // the mark has not been hidden yet.
        if (selected == _selected && check->isHidden() == !selected) {
            return;
        }
        const bool changed = selected != _selected;
        _selected = selected;
        check->setVisible(selected);
        update();
        if (changed && QAccessible::isActive()) {
            QAccessible::State states;
            // The event names the state that changed, not its new value. A screen reader asks for
            // the value through addAccessibleStates, so _selected has to be set before the event
            // is sent.
            states.checked = true;
            QAccessibleStateChangeEvent event(this, states);
            QAccessible::updateAccessibility(&event);
        }
    }

    void retranslate(const AppLocalizations& t) {
        title->setText(t.auto_());
        recommended->setText(t.rtRecommended());
        subtitle->setText(t.rtWePickFastest());
        // The labels are separate widgets, so the button's own name joins the title and the tag,
        // and the subtitle becomes its description.
        setAccessibleName(t.auto_() + u' ' + t.rtRecommended());
        setAccessibleDescription(t.rtWePickFastest());
    }

    ThemedLabel* title;
    ThemedLabel* recommended;
    ThemedLabel* subtitle;
    IconView* check;

protected:
    // Paints from the back to the front: card colour, green tint when chosen, hover and press
    // layer, outline, focus ring. The child icons and labels are drawn by themselves on top.
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal border = _selected ? 1.5 : 1.0;
        // A pen is centred on its path, so the path is inset by half the pen's width to keep the
        // outline inside the widget: 0.75 for the 1.5 outline of the chosen card, 0.5 for the
        // plain one.
        const QRectF box =
            QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        QPainterPath shape;
        shape.addRoundedRect(box, kCardRadius, kCardRadius);
        painter.fillPath(shape, theme.cardColor);
        if (_selected) {
            painter.fillPath(shape, TavrikTheme::withOpacity(status_colors::green, 0.06));
        }
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
        painter.setPen(QPen(_selected ? status_colors::green : theme.colors.outline, border));
        painter.drawPath(shape);
        if (isFocusVisible()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), kCardRadius - 1.5,
                                kCardRadius - 1.5);
            paintFocusRing(painter, ring, theme);
        }
    }

private:
    bool _selected = false;
};

} // namespace

// The latency refresh: the network-ping icon and its label, or a small spinner and "Pinging…"
// while a refresh runs (disabled then).
class PingButton : public PaintedButton {
public:
    // The button has no layout: the spinner is a child placed by hand over the icon's spot, and
    // stays hidden until setBusy(true).
    explicit PingButton(QWidget* parent)
        : PaintedButton(parent)
        , _spinner(new Spinner(this, kIcon, 2)) {
        setObjectName(u"routes-refresh-pings"_s);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        _spinner->hide();
        _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Switches the look and the enabled state together. The label is not touched here; _setPinging
    // changes it through _retranslate.
    void setBusy(bool busy) {
        setEnabled(!busy);
        _spinner->setVisible(busy);
        _placeSpinner();
        update();
    }

    // The width is the sum of what paintEvent lays out, with the text rounded up and 4 px to
    // spare. A label 90.2 px wide counts as 91 and gives 16 + 18 + 8 + 91 + 16 + 4 = 153.
    QSize sizeHint() const override {
        const QFont font = TavrikTheme::of(this).font(TextStyle::labelLarge);
        const int textWidth = int(std::ceil(QFontMetricsF(font, this).horizontalAdvance(text())));
        return {kPadding + kIcon + kGap + textWidth + kPadding + 4, kHeight};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isEnabled() ? theme.colors.primary : theme.colors.onSurfaceVariant;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(shape, stateLayer(theme.colors.primary));
        painter.setPen(QPen(theme.colors.outline, 1));
        painter.drawPath(shape);
        const Qt::LayoutDirection direction = layoutDirection();
        // The spinner covers the icon's place, so the icon is left out while it shows. The
        // spinner's visibility serves as the busy flag for painting.
        if (!_spinner->isVisible()) {
            Icon(u"network_ping"_s, IconStyle::filled)
                .paint(painter, QStyle::visualRect(direction, rect(), _iconRect()), ink);
        }
        const QFont font = theme.font(TextStyle::labelLarge);
        painter.setFont(font);
        painter.setPen(ink);
        // Left-to-right coordinates: the text starts at 16 + 18 + 8 = 42 and ends 16 px before the
        // far edge. visualRect mirrors the box for right-to-left languages.
        const QRect textBox(kPadding + kIcon + kGap, 0,
                            width() - kPadding - kIcon - kGap - kPadding, height());
        painter.drawText(QStyle::visualRect(direction, rect(), textBox),
                         Qt::AlignVCenter | startAlignment(this), text());
        if (isFocusVisible()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1,
                                height() / 2.0 - 1);
            paintFocusRing(painter, ring, theme);
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        PaintedButton::resizeEvent(event);
        _placeSpinner();
    }

    void changeEvent(QEvent* event) override {
        PaintedButton::changeEvent(event);
        // A change of direction moves the icon to the other side without a resize, so the spinner
        // has to be placed again here.
        if (event->type() == QEvent::LayoutDirectionChange) {
            _placeSpinner();
        }
    }

private:
    static constexpr int kHeight = 40;
    static constexpr int kIcon = 18;
    static constexpr int kPadding = 16;
    static constexpr int kGap = 8;

    // In left-to-right coordinates, centred vertically: at a height of 40 the icon sits at (16,
    // 11). In a right-to-left button 153 px wide, visualRect moves its left edge to 153 - 16 - 18
    // = 119.
    QRect _iconRect() const { return QRect(kPadding, (height() - kIcon) / 2, kIcon, kIcon); }
    void _placeSpinner() {
        _spinner->setGeometry(QStyle::visualRect(layoutDirection(), rect(), _iconRect()));
    }

    Spinner* _spinner;
};

// One attempt to get the location list. The view, the running _runLoad and a waiting _refreshPings
// share it, so it lives until the last of them lets go, even after a retry has put a new one in
// the view.
struct LocationsView::Load {
    enum class State { pending, done, failed };
    State state = State::pending;
    // Set just before the state becomes done; stays empty when the load fails.
    QList<LocationCountry> countries;
    // Shown by this view already.
    bool shown = false;
    // Fired once the state is no longer pending, for a latency refresh that was asked for during
    // the load.
    std::unique_ptr<SettleSignal> settled = std::make_unique<SettleSignal>();
};

// Builds the column from top to bottom; the column's order is the order on screen. The spinner,
// the failure block, the empty text, the filter and the list all have their place in it, and
// _showLoad decides which are visible. The load starts last, because it may finish within the call
// and then writes into these widgets.
LocationsView::LocationsView(AccountProvider& account, TunnelProvider& tunnel, QWidget* parent)
    : QWidget(parent)
    , _account(&account)
    , _tunnel(&tunnel) {
    setObjectName(u"LocationsView"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setObjectName(u"routes-locations-scroll"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 4, 16, 24);
    layout->setSpacing(12);

    auto* autoCard = new AutoCard(column);
    // Kept as a PaintedButton because AutoCard is known in this source alone; _refresh and
    // _retranslate cast it back, so nothing but an AutoCard may be stored here.
    _auto = autoCard;
    layout->addWidget(_auto);
    connect(_auto, &QAbstractButton::clicked, this, [this] {
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            // An empty selection with no host to pin is the automatic choice; _refresh recognises
            // it by the same two signs.
            _apply(LocationSelection(), t->auto_(), std::nullopt);
        }
    });

    _hint = new ThemedLabel(QString(), TextStyle::bodySmall, column);
    _hint->setObjectName(u"routes-pick-hint"_s);
    _hint->setColorRole(theme_color::muted);
    _hint->setWordWrap(true);
    layout->addWidget(_hint);

    _pingButton = new PingButton(column);
    layout->addWidget(_pingButton, 0, Qt::AlignLeading);
    connect(_pingButton, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_refreshPings(), u"ping refresh"_s); });

    _spinner = new SpinnerView(column);
    _spinner->setMinimumHeight(120);
    layout->addWidget(_spinner);

    _failed = new QWidget(column);
    auto* failedColumn = new QVBoxLayout(_failed);
    failedColumn->setContentsMargins(0, 24, 0, 24);
    failedColumn->setSpacing(8);
    _failedText = new QLabel(_failed);
    _failedText->setObjectName(u"routes-locations-failed"_s);
    _failedText->setAlignment(Qt::AlignCenter);
    _failedText->setWordWrap(true);
    failedColumn->addWidget(_failedText);
    _retry = new QPushButton(_failed);
    _retry->setObjectName(u"routes-locations-retry"_s);
    _retry->setProperty("variant", u"text"_s);
    _retry->setCursor(Qt::PointingHandCursor);
    failedColumn->addWidget(_retry, 0, Qt::AlignHCenter);
    connect(_retry, &QPushButton::clicked, this, &LocationsView::_reload);
    layout->addWidget(_failed);

    _empty = new ThemedLabel(QString(), TextStyle::bodyMedium, column);
    _empty->setObjectName(u"routes-no-locations"_s);
    _empty->setColorRole(theme_color::muted);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(0, 32, 0, 32);
    layout->addWidget(_empty);

    _filter = new AutoFilterCard(
        [this](AutoRoutingPref pref) { _account->setAutoRoutingPref(std::move(pref)); }, column);
    layout->addWidget(_filter);

    _list = new CountryListView(_model, column);
    layout->addWidget(_list);
    connect(_list, &CountryListView::countryPicked, this, &LocationsView::_pickCountry);
    connect(_list, &CountryListView::serverPicked, this, &LocationsView::_pickServer);
    layout->addStretch(1);

    _scroll->setWidget(column);
    // QScrollArea::setWidget turns the background fill on, so it has to be turned off again after
    // that call.
    column->setAutoFillBackground(false);
    connect(_account, &AccountProvider::changed, this, &LocationsView::_refresh);
    connect(_tunnel, &TunnelProvider::changed, this, &LocationsView::_refresh);
    bindTexts(this, [this](const AppLocalizations&) { _retranslate(); });
    _refresh();
    _startLoad(false);
}

LocationsView::~LocationsView() = default;

void LocationsView::_reload() {
    _startLoad(true);
}

// Replaces the view's load. _load is set before the coroutine starts: a QCoro task runs at once up
// to its first real wait, and _runLoad compares its own record with _load at the end. _showLoad in
// between shows the spinner.
void LocationsView::_startLoad(bool force) {
    auto load = std::make_shared<Load>();
    _load = load;
    _showLoad();
    fireAndForget(_runLoad(this, _account, load, force), u"location list"_s);
}

// Static and given all it needs, so it can finish after the view is gone. The account is asked
// through a QPointer; when it no longer exists the load counts as failed.
QCoro::Task<> LocationsView::_runLoad(QPointer<LocationsView> view,
                                      QPointer<AccountProvider> account, std::shared_ptr<Load> load,
                                      bool force) {
    if (account) {
        try {
            load->countries = co_await account->ensureLocations(force);
            load->state = Load::State::done;
        } catch (const std::exception& error) {
            routesLog.line(u"locations not loaded: %1"_s, QString::fromUtf8(error.what()));
            load->state = Load::State::failed;
        }
    } else {
        load->state = Load::State::failed;
    }
    // The countries and the state have to be final here, because whoever waits on the signal reads
    // both when it resumes.
    load->settled->fire();
    // A load that a retry has replaced is not shown: its result would hide the spinner of the
    // newer one or put older countries in the list.
    if (view && view->_load == load) {
        view->_showLoad();
    }
}

// Shows one stage of the load: the spinner while pending, the retry block when failed, the empty
// text when done without countries, and the filter with the list when done with some.
void LocationsView::_showLoad() {
    const Load* load = _load.get();
    const Load::State state = load ? load->state : Load::State::pending;
    const bool done = state == Load::State::done;
    const bool hasCountries = done && !load->countries.isEmpty();
    _spinner->setVisible(state == Load::State::pending);
    _failed->setVisible(state == Load::State::failed);
    _empty->setVisible(done && !hasCountries);
    _filter->setVisible(hasCountries);
    _list->setVisible(hasCountries);
    // The model and the filter are filled once for each load. A retry brings a new record with
    // shown false, so its countries are taken over again.
    if (hasCountries && !load->shown) {
        _load->shown = true;
        _model.setCountries(load->countries);
        _filter->setCountries(LocationListModel::sortedByScore(load->countries));
    }
}

// Writes the present account and tunnel state into the widgets. It runs on each change signal of
// either provider, so it sets values from scratch and keeps nothing of its own.
void LocationsView::_refresh() {
    const LocationSelection& selection = _account->selection();
    const bool serversAllowed = LocationListModel::planAllowsServers(_account->me());
    _model.setGate({selection, _account->autoRoutingPref(), serversAllowed});
    // The selection alone is not enough: with a server still pinned the exit is not automatic,
    // even when the selection is empty.
    static_cast<AutoCard*>(_auto)->setSelected(selection.isEmpty() &&
                                               !_tunnel->pinnedServer().has_value());
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        const QString hint = serversAllowed ? t->rtPickHint() : t->rtPickHintPro();
        if (_hint->text() != hint) {
            _hint->setText(hint);
        }
    }
    _filter->setPref(_account->autoRoutingPref());
}

// Does nothing until texts are available. It ends with _refresh because the hint depends on the
// language as well as on the plan.
void LocationsView::_retranslate() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    static_cast<AutoCard*>(_auto)->retranslate(*t);
    _pingButton->setText(_pinging ? t->rtPinging() : t->rtRefreshPings());
    _pingButton->setAccessibleName(_pingButton->text());
    // The button's size hint measures its text, so the layout has to ask again after a new label.
    _pingButton->updateGeometry();
    _failedText->setText(t->rtLoadLocationsFailed());
    _retry->setText(t->retry());
    _empty->setText(t->rtNoLocations());
    _list->setAccessibleName(t->rtTabLocations());
    _refresh();
}

// _pinging is set first because _retranslate reads it to choose the button's label.
void LocationsView::_setPinging(bool pinging) {
    _pinging = pinging;
    _pingButton->setBusy(pinging);
    _retranslate();
}

QCoro::Task<> LocationsView::_refreshPings() {
    // Set from the click until the end, including the wait for the list, when the button is not
    // yet busy. _pinging covers the measuring alone, so it could not stop a second request made
    // during that wait.
    if (_pingRequested) {
        co_return;
    }
    QPointer self(this);
    _pingRequested = true;
    // Holding the record keeps its signal alive during the wait, also when a retry replaces _load
    // or the view is destroyed.
    const std::shared_ptr<Load> load = _load;
    if (load && load->state == Load::State::pending) {
        co_await qCoro(load->settled.get(), &SettleSignal::settled);
    }
    if (!self) {
        co_return;
    }
    QList<PingRefresh::Target> targets;
    if (load && load->state == Load::State::done) {
        targets = PingRefresh::targetsOf(load->countries);
    }
    // After a failed load, or with no server that has a host, the button goes back to accepting
    // clicks without ever showing as busy.
    if (targets.isEmpty()) {
        _pingRequested = false;
        co_return;
    }
    _setPinging(true);
    // The callback may use this directly, because run calls it only while the view passed as the
    // second argument exists.
    co_await PingRefresh::run(std::move(targets), QPointer<QObject>(this),
                              [this](const QString& id, int ms) { _model.setPing(id, ms); });
    if (!self) {
        co_return;
    }
    _pingRequested = false;
    _setPinging(false);
}

// The index is a position in the model's present country list and is not checked here. The
// selection names the country alone, and no host is pinned.
void LocationsView::_pickCountry(int country) {
    const QString& code = _model.countries()[size_t(country)].data.code;
    // The message names the country as its card does, not by its code.
    const AppLocalizations* t = AppLocalizations::of(this);
    _apply(LocationSelection({.country = code}), t ? countryDisplayName(code, *t) : code,
           std::nullopt);
}

// Both indices have to fit the model's present list. The selection carries country, city and
// server id, while the host goes separately to the tunnel as the pin.
void LocationsView::_pickServer(int country, int server) {
    const LocationServer& chosen = _model.serverAt(country, server);
    LocationSelection selection({.country = _model.countries()[size_t(country)].data.code,
                                 .city = _model.cityOf(country, server).name,
                                 .server = chosen.id});
    _apply(std::move(selection), LocationListModel::serverLabel(chosen), chosen.host);
}

void LocationsView::_apply(LocationSelection selection, QString label,
                           std::optional<QString> pinHost) {
    // Static coroutine with its own copies: the choice is carried through even if the user leaves
    // the screen during the reconnect.
    fireAndForget(_applyChoice(this, _account, _tunnel, std::move(selection), std::move(label),
                               std::move(pinHost)),
                  u"location choice"_s);
}

QCoro::Task<> LocationsView::_applyChoice(QPointer<LocationsView> view,
                                          QPointer<AccountProvider> account,
                                          QPointer<TunnelProvider> tunnel,
                                          LocationSelection selection, QString label,
                                          std::optional<QString> pinHost) {
    if (!account || !tunnel) {
        co_return;
    }
    account->setLocationSelection(std::move(selection));
    // The pin follows the selection in each case. Without the clearing, a server pinned earlier
    // would stay in force after a country or the automatic choice was picked.
    if (pinHost) {
        tunnel->pinServer(*pinHost);
    } else {
        tunnel->clearServerPin();
    }
    if (!view) {
        co_return;
    }
    const TunnelState state = tunnel->state();
    // A tunnel still connecting is treated like a connected one, so a choice made during the
    // connect is applied at once too.
    if (state == TunnelState::connected || state == TunnelState::connecting) {
        // Once begun, the reconnect runs to its end: a choice half applied would leave the tunnel
        // on the old exit while the account names the new one.
        co_await account->refreshConfig();
        // The tunnel may go away during any of the waits, so it is tested again before the
        // disconnect and before the connect.
        if (!tunnel) {
            co_return;
        }
        try {
            co_await tunnel->disconnect();
        } catch (const std::exception& error) {
            // The tunnel has settled as disconnected all the same.
            routesLog.line(u"disconnect before reconnect failed: %1"_s,
                           QString::fromUtf8(error.what()));
        }
        if (tunnel) {
            co_await tunnel->connect();
        }
        co_return;
    }
    // Reached with the tunnel down: nothing is reconnected, and the message names the choice by
    // its label.
    const AppLocalizations* t = AppLocalizations::of(view);
    if (MessageHost* host = MessageHost::of(view); host && t) {
        host->showMessage(t->rtAppliesOnConnect(label), kAppliesOnConnectDuration);
    }
}
