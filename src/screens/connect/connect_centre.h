#pragma once

#include <QWidget>

class ConnectErrorLine;
class PowerButton;
class TabularLine;
class ThemedLabel;

// The middle of the connect screen: the power button, the state in words, the error line and the
// session's two lines of statistics, centred. The button keeps room for its light around the
// mark; the gaps below are measured from the mark itself, so the texts lie over that room (and
// above the button, so they take their own presses). The error line takes room only while shown.
class ConnectCentre : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGapUnderMark = 16;
    static constexpr int kGapUnderError = 2;
    static constexpr int kGapUnderState = 10;
    static constexpr int kGapBetweenStatLines = 4;

    explicit ConnectCentre(QWidget* parent = nullptr);

    // Takes the button as its child, behind the texts.
    void setPowerButton(PowerButton* button);

    ThemedLabel* status() const { return _status; }
    ConnectErrorLine* errorLine() const { return _error; }
    TabularLine* uptime() const { return _uptime; }
    TabularLine* traffic() const { return _traffic; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _place();
    // Lays the children out for `width` (only measures when `apply` is false); the height used.
    int _arrange(int width, bool apply) const;

    ThemedLabel* _status;
    ConnectErrorLine* _error;
    TabularLine* _uptime;
    TabularLine* _traffic;
    PowerButton* _power = nullptr;
};
