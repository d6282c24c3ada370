#pragma once

#include <QColor>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Spinner;

// A button that runs one operation per tap: while its operation runs (or while the screen says it
// is busy) it is disabled and shows a small spinner in place of its label, and further taps do
// nothing.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    using Operation = std::function<QCoro::Task<>()>;

    explicit BusyButton(const QString& label, QWidget* parent = nullptr);

    // What a tap runs. Failures that escape it are logged, never shown.
    void setOperation(Operation operation);
    // Runs the operation as a tap does (Enter in a form), unless busy.
    void trigger();

    // The label, also while the spinner stands in for it (a language change mid-request): it
    // shows once the button is idle.
    void setLabel(const QString& label);

    bool isBusy() const { return _running || _busy; }
    // Busy for a reason outside the button (the account's sign-in in flight).
    void setBusy(bool busy);

    // The spinner's colour; by default the primary colour on a text button and the muted ink of
    // a disabled fill on a filled one.
    void setSpinnerColor(std::optional<QColor> color);
    Spinner* spinner() const { return _spinner; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> _run(QPointer<BusyButton> self, Operation operation);
    void _refresh();

    Operation _operation;
    Spinner* _spinner;
    std::optional<QColor> _spinnerColor;
    QString _label;
    QSize _minimumWhenIdle;
    bool _running = false;
    bool _busy = false;
    // The button had the focus when it went busy: it takes it back when it is done.
    bool _refocus = false;
};
