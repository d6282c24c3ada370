#include "screens/shell/main_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/account/account_screen.h"
#include "screens/connect/connect_screen.h"
#include "screens/routes/routes_screen.h"
#include "screens/settings/app_settings_screen.h"
#include "screens/shell/connection_status_bar.h"
#include "screens/shell/tab_pager.h"
#include "screens/shell/tunnel_announcer.h"
#include "services/support/support_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"
#include "toolkit/bottom_navigation_bar.h"
#include "toolkit/count_badge.h"
#include "toolkit/navigation_rail.h"
#include "toolkit/navigator.h"
#include "toolkit/needs_providers.h"
#include "toolkit/painted_list.h"
#include "toolkit/providers.h"
#include "toolkit/start_edge_alignment.h"
#include "widgets/logo_mark.h"
#include "widgets/onboarding_anchors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

MainScreen::MainScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"MainScreen"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Wide: rail, a divider, the content area.
    _wideBox = new QWidget(this);
    auto* row = new QHBoxLayout(_wideBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _rail = new NavigationRail(_wideBox);
    _rail->setObjectName(u"main-rail"_s);
    auto* header = new QWidget(_rail);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(new LogoMark(28, header));
    auto* title = new QLabel(header);
    title->setObjectName(u"main-rail-title"_s);
    // The brand's Latin name stays beside the logo in Persian too.
    alignToStartEdge(title);
    headerRow->addWidget(title, 1);
    _rail->setHeader(header);
    row->addWidget(_rail);
    auto* divider = new QWidget(_wideBox);
    divider->setObjectName(u"main-rail-divider"_s);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    row->addWidget(divider);
    _content = new QWidget(_wideBox);
    _content->setObjectName(u"main-content"_s);
    // The page area takes its size when its box is laid out, which can come after the screen's
    // own resize (the box was hidden in the narrow arrangement): the page follows the area.
    _content->installEventFilter(this);
    row->addWidget(_content, 1);
    stack->addWidget(_wideBox);

    // Narrow: the pager over the bottom bar.
    _narrowBox = new QWidget(this);
    auto* column = new QVBoxLayout(_narrowBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _pager = new TabPager(
        kTabCount, [this](int index) { return _makePage(index, _pager); },
        [this](int index) { _setCurrentFromPager(index); }, _narrowBox);
    column->addWidget(_pager, 1);
    _bar = new BottomNavigationBar(_narrowBox);
    _bar->setObjectName(u"main-bottom-bar"_s);
    column->addWidget(_bar);
    stack->addWidget(_narrowBox);

    QList<NavigationDestination> destinations;
    for (const char* icon : {"dns", "alt_route", "person", "settings"}) {
        destinations.append({QString(), QString::fromLatin1(icon)});
    }
    _rail->setDestinations(destinations);
    _bar->setDestinations(destinations);
    QObject::connect(_rail, &NavigationRail::destinationSelected, this, &MainScreen::_onSelectTab);
    QObject::connect(_bar, &BottomNavigationBar::destinationSelected, this,
                     &MainScreen::_onSelectTab);
    // The tour points at the Routes and Account icons while their tab is not the current one.
    for (const auto& [tab, anchor] : {std::pair{int(routesTab), u"tab_routes"_s},
                                      std::pair{int(accountTab), u"tab_account"_s}}) {
        for (NavigationGroup* group :
             {static_cast<NavigationGroup*>(_rail), static_cast<NavigationGroup*>(_bar)}) {
            NavigationItem* item = group->destination(tab);
            new OnboardingAnchor(item, anchor, [this, item, tab = tab] {
                return _current == tab ? QRect() : item->iconRect();
            });
        }
    }

    for (int index = 0; index < kTabCount; ++index) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)), this);
        // The whole window's: with the focus nowhere (after a click on an empty spot) the keys
        // must still work; a page over the tabs keeps them from switching beneath it.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, index] {
            Navigator* navigator = Navigator::of(this);
            if (!navigator || navigator->isTopmost(this)) {
                _onSelectTab(index);
                // The keyboard user goes on from the tab they chose, not from where they were.
                NavigationGroup* group = _wide ? static_cast<NavigationGroup*>(_rail)
                                               : static_cast<NavigationGroup*>(_bar);
                if (NavigationItem* item = group->destination(index)) {
                    item->setFocus(Qt::ShortcutFocusReason);
                }
            }
        });
    }
}

MainScreen::~MainScreen() = default;

bool MainScreen::showsStatusStrip(int tab, TunnelState state) {
    return tab != connectTab && ConnectionStatusBar::isNeeded(state);
}

QWidget* MainScreen::currentPage() const {
    return _wide ? _widePage.data() : _pager->pageWidget(_current);
}

QWidget* MainScreen::_makePage(int index, QWidget* parent) {
    QWidget* page = nullptr;
    switch (index) {
    case connectTab:
        page = new ConnectScreen([this] { _goToRoutes(); });
        break;
    case routesTab:
        page = new RoutesScreen();
        break;
    case accountTab:
        page = new AccountScreen();
        break;
    case settingsTab:
        page = new AppSettingsScreen();
        break;
    default:
        page = new QWidget();
        break;
    }
    // Every tab has its state objects once it is in the window and before it first shows (a tab
    // that finds its own ignores them).
    page->setParent(parent);
    ::attachProviders(page, *_providers);
    return page;
}

void MainScreen::attach(Providers& providers) {
    _providers = &providers;
    _tunnel = &providers.get<TunnelProvider>();
    _support = &providers.get<SupportProvider>();
    QObject::connect(_support, &SupportProvider::changed, this, &MainScreen::_refreshBadge);
    _statusBar = new ConnectionStatusBar(
        *_tunnel, [this] { _onSelectTab(connectTab); }, this);
    QObject::connect(_tunnel, &TunnelProvider::changed, this, &MainScreen::_placeStatusBar);
    new TunnelAnnouncer(*_tunnel, this);
    _refreshBadge();
    bindTexts(this, [this](const AppLocalizations& t) {
        _sendConnectionTexts(t);
        _refreshSelection();
    });
    bindTheme(this, [this](const TavrikTheme&) { _refreshSelection(); });
}

void MainScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _arrange();
}

void MainScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrange();
}

bool MainScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _content && event->type() == QEvent::Resize) {
        _placeStatusBar();
    }
    return QWidget::eventFilter(watched, event);
}

void MainScreen::_sendConnectionTexts(const AppLocalizations& t) {
    _tunnel->setVpnNotificationTexts({
        {u"text_connecting"_s, t.connecting()},
        {u"text_connected"_s, t.connected()},
        {u"text_killswitch_off"_s, t.killSwitchNotificationOff()},
        {u"text_killswitch_on"_s, t.killSwitchNotificationOn()},
        {u"text_disconnect"_s, t.disconnect()},
    });
    _tunnel->setBiometricConnectReason(t.biometricConnectReason());
}

void MainScreen::_arrange() {
    const bool wide = isWideLayout(this);
    if (_arranged && wide == _wide) {
        _placeStatusBar();
        return;
    }
    // The focus stays where it was: on the same control of the page, which moves with its
    // state, or on the same tab's item of the other navigation.
    const FocusPlace focus = _focusPlace();
    // The page on screen moves to the other arrangement with its state; the arrangement left
    // behind keeps no page at all.
    QWidget* page = nullptr;
    bool arrived = true;
    if (_arranged) {
        if (_wide) {
            page = _widePage.data();
        } else {
            // A slide under way ends here: the tab it was heading for is the one shown.
            const int target = _pager->target();
            arrived = _pager->position() == static_cast<double>(target);
            _current = target;
            page = _pager->release(_current);
            _pager->clear();
        }
    }
    _arranged = true;
    _wide = wide;
    _wideBox->setVisible(wide);
    _narrowBox->setVisible(!wide);
    if (!page) {
        page = _makePage(_current, wide ? _content : _pager);
    }
    if (wide) {
        _widePage = page;
        page->setParent(_content);
    } else {
        _widePage = nullptr;
        _pager->adopt(_current, page);
    }
    _refreshSelection();
    // In its place before it shows: never for a moment at the corner of the page area.
    _placeStatusBar();
    page->show();
    if (!arrived) {
        _onArriveTab(_current);
    }
    _restoreFocus(focus);
}

MainScreen::FocusPlace MainScreen::_focusPlace() const {
    FocusPlace place;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus)) {
        return place;
    }
    place.inside = true;
    for (int index = 0; index < kTabCount; ++index) {
        if (focus == _rail->destination(index) || focus == _bar->destination(index)) {
            place.tab = index;
        }
    }
    place.widget = focus;
    if (auto* button = qobject_cast<PaintedButton*>(focus)) {
        place.ringed = button->isFocusVisible();
    } else if (auto* list = qobject_cast<PaintedList*>(focus)) {
        place.ringed = list->isFocusVisible();
    }
    return place;
}

void MainScreen::_restoreFocus(const FocusPlace& place) {
    if (!place.inside) {
        return;
    }
    NavigationGroup* navigation =
        _wide ? static_cast<NavigationGroup*>(_rail) : static_cast<NavigationGroup*>(_bar);
    QWidget* target = nullptr;
    if (place.tab >= 0) {
        target = navigation->destination(place.tab);
    } else if (place.widget && place.widget->isVisibleTo(window())) {
        target = place.widget;
    } else {
        // Its control is gone: the nearest that is left is the current tab's item.
        target = navigation->destination(_current);
    }
    if (target && !target->hasFocus()) {
        // Without a ring before (a mouse user), none after.
        target->setFocus(place.ringed ? Qt::OtherFocusReason : Qt::MouseFocusReason);
    }
}

void MainScreen::_placeStatusBar() {
    if (!_statusBar) {
        return;
    }
    // Over the page area, outside the pager, so no page it brings in can cover the strip.
    QWidget* host = _wide ? _content : _narrowBox;
    if (_statusBar->parentWidget() != host) {
        _statusBar->setParent(host);
    }
    if (_wide && _widePage) {
        const int width = std::min(kMaxContentWidth, _content->width());
        _widePage->setGeometry((_content->width() - width) / 2, 0, width, _content->height());
    }
    if (!showsStatusStrip(_current, _tunnel->state())) {
        _statusBar->hide();
        return;
    }
    const int barHeight = _statusBar->sizeHint().height();
    _statusBar->setGeometry(0, 0, host->width(), barHeight);
    _statusBar->show();
    _statusBar->raise();
}

void MainScreen::_refreshSelection() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (t) {
        const QString labels[kTabCount] = {t->tabServers(), t->mnRoutes(), t->tabAccount(),
                                           t->tabSettings()};
        for (int index = 0; index < kTabCount; ++index) {
            _rail->setDestinationLabel(index, labels[index]);
            _bar->setDestinationLabel(index, labels[index]);
        }
        // The window is named after the tab on screen.
        setScreenName(this, labels[_current]);
        if (auto* title = findChild<QLabel*>(u"main-rail-title"_s)) {
            title->setText(t->appTitle());
            title->setFont(TavrikTheme::of(this).font(TextStyle::titleMedium, 700));
        }
    }
    if (auto* divider = findChild<QWidget*>(u"main-rail-divider"_s)) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, TavrikTheme::of(this).colors.outlineVariant);
        divider->setPalette(palette);
    }
    _rail->setCurrentIndex(_current);
    _bar->setCurrentIndex(_current);
}

void MainScreen::_refreshBadge() {
    const QString text = CountBadge::countText(_support ? _support->unreadCount() : 0);
    _rail->setBadge(accountTab, text);
    _bar->setBadge(accountTab, text);
}

void MainScreen::_onSelectTab(int index) {
    if (index < 0 || index >= kTabCount) {
        return;
    }
    const int previous = _current;
    _current = index;
    _refreshSelection();
    if (!_wide) {
        _placeStatusBar();
        _pager->animateTo(index);
        return;
    }
    if (previous != index || !_widePage) {
        if (_widePage) {
            _widePage->deleteLater();
            _widePage->hide();
        }
        _widePage = _makePage(index, _content);
    }
    _placeStatusBar();
    _widePage->show();
    _onArriveTab(index);
}

void MainScreen::_setCurrentFromPager(int index) {
    _current = index;
    _refreshSelection();
    _placeStatusBar();
    _onArriveTab(index);
}

void MainScreen::_onArriveTab(int index) {
    if (index == accountTab && _support) {
        fireAndForget(_support->refresh(), u"SupportProvider.refresh"_s);
    }
}
