#pragma once

#include "toolkit/route.h"
#include "toolkit/route_completion.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <any>
#include <memory>
#include <optional>
#include <variant>

class QShortcut;
class QWidget;

// The navigation stack of one window: the home at the bottom, then pages, dialogs and bottom
// sheets pushed over it, all drawn inside the window; overlays float above everything and are not
// routes. Esc and Alt+Left pop the top route (the page's back button and a tap on a scrim too),
// unless the route refuses back; they are the window's shortcuts, so no focused control can take
// them first, and while an overlay is up they are its own. The top route keeps the keyboard focus
// to itself, and the focus returns to where it was when a route closes. The focused control stays
// in sight: a scroll area holding it scrolls to it when it takes the focus by other ways than the
// pointer, and follows it while the window's new language or direction lays it out anew. A pushed
// route that is a `NeedsProviders` gets the window's state objects once it is in the window and
// before it is first shown.
class Navigator : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `window` and covers it; the window's current content is not touched, so
    // give the home through `setHome`.
    explicit Navigator(QWidget* window);
    ~Navigator() override;

    // The navigator of `widget`'s window, or none.
    static Navigator* of(const QWidget* widget);

    QWidget* window() const { return _window; }

    // The route at the bottom, holding the home widget.
    Route* home() const { return _home; }
    // Replaces the home widget (deleting the earlier one); routes above it stay.
    void setHome(QWidget* widget);

    // Shows `route` on top and completes when it is popped: with the value it was popped with, or
    // none when it was closed any other way (back, scrim, `popToHome`, the window going away). A
    // value of another type than T reaches the caller as std::bad_any_cast. The caller's task must
    // not rely on the route widget after the push completes: it is deleted once it has closed.
    template <typename T = std::monostate> QCoro::Task<std::optional<T>> push(Route* route) {
        return _await<T>(_insert(route));
    }
    // Shows `route` on top when nobody waits for how it closes.
    void show(Route* route) { _insert(route); }

    // Pops `route` wherever it is in the stack, with no result or with `result`.
    void pop(Route* route) { _remove(route, {}); }
    template <typename T> void pop(Route* route, T result) {
        _remove(route, std::any(std::move(result)));
    }
    // What Esc, Alt+Left, the back button and a scrim tap do: pops the top route with no result,
    // unless it is the home or refuses back. True when it popped.
    bool maybePop();
    // Pops every route above the home, the top first, each with no result.
    void popToHome();

    // The route at the top (the home when nothing is pushed).
    Route* top() const;
    // The pushed routes, bottom first, without the home and without routes that are closing.
    QList<Route*> routes() const;
    // The route that holds `widget` (or is it), or none when it is in no route of this window.
    Route* routeOf(const QWidget* widget) const;
    // `widget` is in the top route.
    bool isTopmost(const QWidget* widget) const;
    // Gives the focus to the top route's first control (the one it names for it, else the first
    // in tab order): for when what had it went away.
    void focusTop();

    // How an overlay stands to what lies beneath it.
    enum class OverlayKind {
        // Floats above the routes, which stay in reach.
        plain,
        // Holds the window as a dialog does: every route beneath it, the top one too, is out of
        // reach of assistive technology (neither read nor worked) until the overlay lets go.
        modal,
    };

    // Puts `overlay` above every route and bottom message, covering the window, until it is
    // deleted. An overlay handles its own keys.
    void addOverlay(QWidget* overlay, OverlayKind kind = OverlayKind::plain);
    // A modal overlay that starts closing (it may still fade out) lets go of the window: what lies
    // beneath is in reach again, and the focus, when the overlay held it, returns to where it was
    // before the overlay came up, else to the top route's first control. Deleting the overlay
    // lets go too.
    void releaseOverlay(QWidget* overlay);
    // The modal overlay holding the window, or none.
    QWidget* modalOverlay() const;

signals:
    // After every push and pop: the route, and the one beneath it (the home at the bottom).
    void didPush(Route* route, Route* previous);
    void didPop(Route* route, Route* previous);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Route;

    std::shared_ptr<RouteCompletion> _insert(Route* route);
    void _remove(Route* route, std::any result);
    void _forget(Route* route);
    void _userBack(Route* route);
    // `afterShown`: the route just came on screen, which the widget itself announces.
    void _announceTop(Route* before, Route* after, bool afterShown = false);
    void _restack(Route* onTop = nullptr);
    void _updateVisibility();
    void _layoutAll();
    void _updateShortcuts();
    void _keepFocusOnTop(QWidget* focused);
    void _announceOverlay(bool holding);
    void _keepFocusInView(QWidget* focused);
    void _followFocus(QWidget* focused);
    void _scheduleFollow();
    // A scroll of the user's own: the list stays where the user took it.
    void _stopFollowing();

    template <typename T>
    static QCoro::Task<std::optional<T>> _await(std::shared_ptr<RouteCompletion> completion) {
        if (!completion->done) {
            co_await qCoro(&completion->signal, &SettleSignal::settled);
        }
        if (!completion->result.has_value()) {
            co_return std::nullopt;
        }
        co_return std::any_cast<T>(completion->result);
    }

    QWidget* _window;
    Route* _home;
    QList<Route*> _stack;
    QList<QPointer<Route>> _leaving;
    QList<QPointer<QWidget>> _overlays;
    struct Held {
        QPointer<QWidget> overlay;
        QPointer<QWidget> focusBefore;
    };
    QList<Held> _modal;
    // The focused control kept in sight through the layouts a language change brings, over as
    // many turns as they take, until the focus moves or the user scrolls.
    QPointer<QWidget> _followed;
    bool _followScheduled = false;
    QList<QShortcut*> _backKeys;
};
