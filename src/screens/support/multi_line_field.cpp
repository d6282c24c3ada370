/*
 * Wraps a plain text editor with a label, an error line and a counter, and fits the editor's
 * height to its text. Each edit passes through one handler that cuts the text to the limit, then
 * refreshes the counter and the height, and only then tells listeners. The stored error text
 * decides the colours, so it has to be set before the theme is applied. A change of theme, style
 * or wrapping measures the height again.
 */
#include "screens/support/multi_line_field.h"

#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// A little room under the last line, so descenders never touch the border.
constexpr int kLineSlack = 4;

} // namespace

MultiLineField::MultiLineField(QWidget* parent)
    : QWidget(parent)
    , _label(new QLabel(this))
    , _edit(new QPlainTextEdit(this))
    , _error(new QLabel(this))
    , _counter(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(_label);
    column->addWidget(_edit);
    auto* under = new QHBoxLayout;
    under->setContentsMargins(12, 0, 12, 0);
    under->addWidget(_error, 1);
    under->addWidget(_counter, 0, Qt::AlignTop);
    column->addLayout(under);

    _label->setVisible(false);
    _error->setWordWrap(true);
    _error->setVisible(false);
    _counter->setVisible(false);
    // Tab moves on to the next control instead of going into the text.
    _edit->setTabChangesFocus(true);
    _edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus given to the field as a whole lands in the editor, so a form can call setFocus on
    // either.
    setFocusProxy(_edit);
    _edit->installEventFilter(this);

    // The cut comes first, so the counter, the height and those listening to textChanged all see
    // the text within its limit.
    connect(_edit, &QPlainTextEdit::textChanged, this, [this] {
        _enforceLimit();
        _updateCounter();
        _updateHeight();
        emit textChanged();
    });
    // A change of width can wrap the same text into more lines without any textChanged, so the
    // height follows the layout too.
    connect(_edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this] { _updateHeight(); });
    bindTheme(this, [this](const TavrikTheme&) {
        _applyTheme();
        _updateHeight();
    });
}

void MultiLineField::setLabel(const QString& label) {
    _label->setText(label);
    _label->setVisible(!label.isEmpty());
    _edit->setAccessibleName(spokenText(label));
}

void MultiLineField::setHint(const QString& hint) {
    _edit->setPlaceholderText(hint);
}

void MultiLineField::setLines(int minLines, int maxLines) {
    // Keeps 1 <= min <= max, which the clamp in _updateHeight needs: (0, 0) becomes 1 and 1, (5,
    // 3) becomes 5 and 5.
    _minLines = std::max(1, minLines);
    _maxLines = std::max(_minLines, maxLines);
    _updateHeight();
}

void MultiLineField::setMaxLength(int length, bool showCounter) {
    _maxLength = std::max(0, length);
    _counter->setVisible(showCounter && _maxLength > 0);
    // Text already in the box is held to the new limit at once. The counter is refreshed
    // separately, since text that fits triggers no edit.
    _enforceLimit();
    _updateCounter();
}

void MultiLineField::setErrorText(const QString& text) {
    _errorText = text;
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
    // Read out with the field, as its description, while it stands.
    _edit->setAccessibleDescription(spokenText(text));
    _applyTheme();
}

bool MultiLineField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            emit submitRequested();
            // Swallowed, so the editor adds no line break of its own.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MultiLineField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A style sheet of the window's sets the fonts anew, and the height is measured in them.
    if (event->type() == QEvent::StyleChange) {
        // The sheets this sets go on child widgets, so they cause no further StyleChange here.
        _applyTheme();
        _updateHeight();
    }
}

void MultiLineField::_applyTheme() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QColor labelColor =
        _errorText.isEmpty() ? theme.colors.onSurfaceVariant : theme.colors.error;
    _label->setFont(theme.font(TextStyle::bodySmall, 500));
    _label->setStyleSheet(QStringLiteral("color: %1; padding: 0 4px;").arg(labelColor.name()));
    _error->setFont(theme.font(TextStyle::bodySmall));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.error.name()));
    _counter->setFont(theme.font(TextStyle::bodySmall));
    _counter->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    _edit->setFont(theme.font(TextStyle::bodyLarge));
    // An error outlines the box in the error colour, focused or not.
    _edit->setStyleSheet(_errorText.isEmpty()
                             ? QString()
                             : QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { border: "
                                              "1.5px solid %1; }")
                                   .arg(theme.colors.error.name()));
}

void MultiLineField::_enforceLimit() {
    if (_maxLength <= 0) {
        return;
    }
    const QString text = _edit->toPlainText();
    if (text.size() <= _maxLength) {
        return;
    }
    // Cut what was just inserted at the cursor, so the text before and after it stays whole.
    QTextCursor cursor = _edit->textCursor();
    // With a limit of 10, pasting 5 characters at position 3 of an 8-character text gives 13 with
    // the cursor at 8. The excess is 3, so 5 to 8 goes and the first two pasted characters stay.
    const int excess = static_cast<int>(text.size()) - _maxLength;
    const int end = cursor.position();
    const int start = std::max(0, end - excess);
    // Without this the cut would set off textChanged and re-enter the handler that called it.
    const QSignalBlocker block(_edit);
    if (end - start == excess) {
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        // Fewer characters stand before the cursor than must go, as when a whole text is set with
        // the cursor at 0, so the start of the text is kept instead.
        _edit->setPlainText(text.left(_maxLength));
        cursor = _edit->textCursor();
        cursor.movePosition(QTextCursor::End);
    }
    _edit->setTextCursor(cursor);
}

void MultiLineField::_updateCounter() {
    if (_maxLength > 0) {
        _counter->setText(QStringLiteral("%1/%2").arg(_edit->toPlainText().size()).arg(_maxLength));
    }
}

void MultiLineField::_updateHeight() {
    const QFontMetrics metrics(_edit->font());
    int lines = 0;
    for (QTextBlock block = _edit->document()->begin(); block.isValid(); block = block.next()) {
        // Counts lines as wrapped. An empty paragraph, or one not laid out yet, still takes one
        // line: blocks of 1, 0 and 3 lines make 5.
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    lines = std::clamp(lines, _minLines, _maxLines);
    // Under the style sheet the frame width holds the border and the padding.
    const int frame =
        _edit->frameWidth() * 2 + static_cast<int>(_edit->document()->documentMargin() * 2);
    _edit->setFixedHeight(lines * metrics.lineSpacing() + frame + kLineSlack);
}
