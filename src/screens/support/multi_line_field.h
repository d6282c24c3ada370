#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QLabel;

// An outlined text field of several lines: the label over the box, the editor that shows
// `minLines` and grows to `maxLines` before it scrolls (Enter inserts a line break), and under it
// the error text at the start and, when asked for, the character count against the limit at the
// end. The limit holds for typing, pasting and input methods alike: what goes past it is cut.
// Ctrl+Enter asks the form to send (`submitRequested`).
class MultiLineField : public QWidget {
    Q_OBJECT

public:
    explicit MultiLineField(QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return _edit; }
    QString text() const { return _edit->toPlainText(); }
    void setText(const QString& text) { _edit->setPlainText(text); }

    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setLines(int minLines, int maxLines);
    // Characters at most (0 for no limit), with the counter under the box when `showCounter`.
    void setMaxLength(int length, bool showCounter);
    // An empty text clears the error.
    void setErrorText(const QString& text);
    QString errorText() const { return _errorText; }

    QLabel* counterLabel() const { return _counter; }

signals:
    void textChanged();
    void submitRequested();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _applyTheme();
    void _enforceLimit();
    void _updateHeight();
    void _updateCounter();

    QLabel* _label;
    QPlainTextEdit* _edit;
    QLabel* _error;
    QLabel* _counter;
    QString _errorText;
    int _minLines = 1;
    int _maxLines = 5;
    int _maxLength = 0;
};
