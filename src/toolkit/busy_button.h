#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Spinner;

// A button that runs one operation per tap: while its operation runs (or while the screen says it
// is busy) it is disabled and shows a small spinner, and further taps do nothing. The spinner
// stands alone in place of the label and the icon, or, given a busy text, in place of the icon
// beside that text ("Submitting…").
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    using Operation = std::function<QCoro::Task<>()>;

    explicit BusyButton(const QString& label, QWidget* parent = nullptr);

    // What a tap runs. Failures that escape it are logged, never shown.
    void setOperation(Operation operation);
    // Runs the operation as a tap does (Enter in a form), unless busy.
    void trigger();

    bool isBusy() const { return _running || _busy; }
    // Busy for a reason outside the button (the account's sign-in in flight).
    void setBusy(bool busy);

    // The label while idle. Unlike setText it may come while busy (a language change): it shows
    // once the button is idle again.
    void setLabel(const QString& label);
    // Shown while busy, with the spinner at its start; empty (the default) leaves the spinner
    // alone.
    void setBusyText(const QString& text);
    // The spinner's size; 20 across with a stroke of 2 unless told otherwise.
    void setSpinnerSize(int diameter, qreal strokeWidth);

    // The spinner's colour; by default the primary colour on a text button and the muted ink of
    // a disabled fill on a filled one.
    void setSpinnerColor(std::optional<QColor> color);
    // The spinner that stands alone; with a busy text the button paints its spinner itself.
    Spinner* spinner() const { return _spinner; }
    // A spinner is drawn now, alone or beside the busy text.
    bool showsSpinner() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> _run(QPointer<BusyButton> self, Operation operation);
    void _refresh();
    QColor _spinnerInk() const;
    bool _showsBusyText() const { return _shownBusy && !_busyText.isEmpty(); }

    Operation _operation;
    Spinner* _spinner;
    std::optional<QColor> _spinnerColor;
    int _spinnerDiameter;
    qreal _spinnerStroke;
    QString _label;
    QString _busyText;
    QSize _minimumWhenIdle;
    bool _running = false;
    bool _busy = false;
    // The busy look is on: the label is held back until idle.
    bool _shownBusy = false;
    // The button had the focus when it went busy: it takes it back when it is done.
    bool _refocus = false;
    // The frames of the spinner painted beside the busy text.
    QTimer _frames;
    QElapsedTimer _clock;
};
