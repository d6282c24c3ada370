#pragma once

#include "services/engine/tunnel_state.h"
#include "toolkit/needs_providers.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppLocalizations;
class BottomNavigationBar;
class ConnectionStatusBar;
class NavigationRail;
class QShortcut;
class SupportProvider;
class TabPager;
class TunnelProvider;

// The signed-in window: four tabs (Connect, Routes, Account, Settings) in a navigation rail
// beside the content when the window is wide, in a bottom bar under a swipeable pager when it is
// narrow. Only the page on screen exists (and, while the pager moves, the one it brings in): a
// page that leaves the screen is discarded with its state. The connection status strip lies over
// every tab but Connect. Its host hands it the window's state objects, and it hands them on to
// each tab it makes.
class MainScreen : public QWidget, public NeedsProviders {
    Q_OBJECT

public:
    enum Tab { connectTab = 0, routesTab = 1, accountTab = 2, settingsTab = 3 };
    static constexpr int kTabCount = 4;
    static constexpr int kMaxContentWidth = 860;

    explicit MainScreen(QWidget* parent = nullptr);
    ~MainScreen() override;

    // The one rule of where the connection status strip shows: over `tab` while the tunnel in
    // `state` needs attention, never over the Connect tab.
    static bool showsStatusStrip(int tab, TunnelState state);

    int currentTab() const { return _current; }
    // The page of the current tab.
    QWidget* currentPage() const;
    bool isWide() const { return _wide; }

    // Choosing a tab (rail, bottom bar, Ctrl+1..4).
    void _onSelectTab(int index);
    // A tab came on screen.
    void _onArriveTab(int index);
    void _goToRoutes() { _onSelectTab(routesTab); }

protected:
    void attach(Providers& providers) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the keyboard focus is in the screen, so a change of arrangement can put it back.
    struct FocusPlace {
        bool inside = false;
        // The tab whose rail or bar item has it, else -1.
        int tab = -1;
        QPointer<QWidget> widget;
        bool ringed = true;
    };

    // The page of tab `index`, placed in `parent` (not shown yet) with its state objects.
    QWidget* _makePage(int index, QWidget* parent);
    FocusPlace _focusPlace() const;
    void _restoreFocus(const FocusPlace& place);
    void _arrange();
    void _refreshBadge();
    void _refreshSelection();
    void _sendConnectionTexts(const AppLocalizations& t);
    void _placeStatusBar();
    void _setCurrentFromPager(int index);

    Providers* _providers = nullptr;
    TunnelProvider* _tunnel = nullptr;
    SupportProvider* _support = nullptr;
    int _current = connectTab;
    bool _wide = false;
    bool _arranged = false;

    QWidget* _wideBox = nullptr;
    NavigationRail* _rail = nullptr;
    QWidget* _content = nullptr;
    QPointer<QWidget> _widePage;

    QWidget* _narrowBox = nullptr;
    TabPager* _pager = nullptr;
    BottomNavigationBar* _bar = nullptr;

    ConnectionStatusBar* _statusBar = nullptr;
};
