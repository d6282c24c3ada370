#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedLayout;
class SpinnerView;
class StatusView;

// The pending load of a screen that reads from the control plane: a centred spinner while the
// loader runs, then the screen's content, an empty view or an error view. Pulling the list down
// (the wheel or a drag past the top), F5, Ctrl+R and `refresh` start a new load; only the latest
// load's outcome is shown, so a slow earlier one cannot overwrite a newer answer.
class PendingLoadView : public QWidget {
    Q_OBJECT

public:
    enum class State { loading, content, empty, failed };

    explicit PendingLoadView(QWidget* parent = nullptr);

    // The screen's content: a plain column (the view scrolls it). The view takes it.
    void setContent(QWidget* content);
    // What a load that found nothing shows. The view takes it.
    void setEmptyView(QWidget* view);
    // Shown when a load fails, the failure's text in its text; the screen gives it its icon,
    // title and (retry) button.
    StatusView* errorView() const { return _error; }
    // How a failure reads in the error view; by default the failure's own text.
    void setErrorText(std::function<QString(std::exception_ptr)> describe);

    // `load` fetches the data; `show`, called only for the latest load and only while the view
    // exists, puts the data into the content and answers whether there was anything to show
    // (false shows the empty view). The first load starts at once.
    template <typename T>
    void setLoader(std::function<QCoro::Task<T>()> load, std::function<bool(T)> show) {
        _setLoader([load = std::move(load), show = std::move(show)] { return _bind(load, show); });
    }

    // How a new load shows while it runs: the spinner in place of what was shown, or (after a
    // change the screen made itself, such as a removal) what was shown until the answer comes,
    // so the keyboard's place in it stays where it was.
    enum class Reload { showingSpinner, inPlace };
    // Starts a new load; completes when it has been shown (or overtaken). Never throws.
    QCoro::Task<> refresh(Reload how = Reload::showingSpinner);

    State state() const { return _state; }
    QScrollArea* scrollArea() const { return _scroll; }

signals:
    void stateChanged(PendingLoadView::State state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Shower = std::function<bool()>;
    using Loader = std::function<QCoro::Task<Shower>()>;

    template <typename T>
    static QCoro::Task<Shower> _bind(std::function<QCoro::Task<T>()> load,
                                     std::function<bool(T)> show) {
        T data = co_await load();
        co_return [show = std::move(show), data = std::move(data)]() { return show(data); };
    }

    void _setLoader(Loader loader);
    void _setState(State state);
    void _pulled();
    bool _atTop() const;

    Loader _loader;
    std::function<QString(std::exception_ptr)> _describe;
    quint64 _generation = 0;
    State _state = State::loading;

    QStackedLayout* _pages;
    SpinnerView* _spinner;
    QScrollArea* _scroll;
    QWidget* _column;
    QWidget* _content = nullptr;
    QWidget* _empty = nullptr;
    StatusView* _error;

    int _wheelPull = 0;
    QTimer _wheelPause;
    std::optional<QPoint> _dragFrom;
};
