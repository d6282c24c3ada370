#pragma once

#include <QPointer>
#include <QWidget>

#include <any>
#include <memory>

class MotionEffect;
class Navigator;
class QVariantAnimation;
struct RouteCompletion;

// One layer of a window's navigation stack: the home, a full page, a dialog or a bottom sheet.
// Every route covers the whole window; a dialog or a sheet draws its scrim over the routes beneath
// and holds its content in a panel. A route is a child of the window while it is shown, so
// look-ups that walk parents (theme, catalogue, providers) work from inside it.
//
// The navigator owns a pushed route: it deletes the route once it has been popped and its
// closing transition has run. Results travel through the push's task, never through the widget.
class Route : public QWidget {
    Q_OBJECT

public:
    enum class Kind { home, page, dialog, sheet };

    ~Route() override;

    Kind kind() const { return _kind; }

    // The navigator showing this route; none before it is pushed.
    Navigator* navigator() const;
    // Popped, and running its closing transition.
    bool isLeaving() const { return _leaving; }

    // While set, the user cannot leave the route by Esc, Alt+Left, the back button or a tap on
    // the scrim; popping it from code still works.
    bool refusesBack() const { return _refusesBack; }
    void setRefusesBack(bool refuses);

    // Whether a tap on the scrim closes a dialog or a sheet (with no result); true unless set.
    bool closesOnScrimTap() const { return _closesOnScrimTap; }
    void setClosesOnScrimTap(bool closes);

    // The widget that takes the focus when the route opens; without one, the first widget in tab
    // order, else the route itself.
    void setInitialFocus(QWidget* widget);

    // Pops this route from its navigator with no result, or with `result`.
    void pop();
    template <typename T> void pop(T result) { _popWith(std::any(std::move(result))); }

protected:
    explicit Route(Kind kind, QWidget* parent = nullptr);

    // The part of a dialog or a sheet that is not scrim; taps outside it are taps on the scrim.
    QWidget* panel() const { return _panel; }
    void setPanel(QWidget* panel);
    // Places the panel inside the route's rectangle; called on every resize and content change.
    virtual void layoutPanel() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class Navigator;

    void _popWith(std::any result);
    void _enter();
    void _leave();
    void _animateTo(qreal target);
    void _applyProgress(qreal progress);
    void _settle();
    bool _onScrim(QPoint position) const;
    QWidget* _focusTarget() const;

    Kind _kind;
    QPointer<Navigator> _navigator;
    std::shared_ptr<RouteCompletion> _completion;
    QPointer<QWidget> _focusBefore;
    QPointer<QWidget> _initialFocus;
    QPointer<QWidget> _panel;
    QPointer<MotionEffect> _effect;
    QVariantAnimation* _motion = nullptr;
    qreal _progress = 1.0;
    bool _refusesBack = false;
    bool _closesOnScrimTap = true;
    bool _leaving = false;
    bool _settled = false;
    bool _pressOnScrim = false;
};
