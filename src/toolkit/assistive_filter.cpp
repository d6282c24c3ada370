#include "toolkit/assistive_filter.h"

#include "toolkit/accessible_controls.h"
#include "toolkit/painted_button.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

// The platform's bridge (AT-SPI, UI Automation) takes what the filter hands on; Qt gives no public
// way to reach it once an update handler stands in front of it.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

bool hidesText(const QLineEdit* edit) {
    return edit->echoMode() != QLineEdit::Normal;
}

namespace {

// The character the field draws for each one it hides (its style sheet may set its own).
QChar maskOf(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    return QChar(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, edit));
}

// `text` as the field shows it to assistive technology.
QString shown(const QLineEdit* edit, const QString& text) {
    switch (edit->echoMode()) {
    case QLineEdit::Normal:
        return text;
    case QLineEdit::NoEcho:
        return {};
    case QLineEdit::Password:
    case QLineEdit::PasswordEchoOnEdit:
        break;
    }
    return QString(text.size(), maskOf(edit));
}

class MaskingLineEditAccessible : public QAccessibleWidget,
                                  public QAccessibleTextInterface,
                                  public QAccessibleEditableTextInterface {
public:
    explicit MaskingLineEditAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const QLineEdit* edit = _edit();
        state.editable = !edit->isReadOnly();
        state.readOnly = edit->isReadOnly();
        state.passwordEdit = hidesText(edit);
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Value) {
            return _shown();
        }
        QString text = QAccessibleWidget::text(which);
        // Described by its placeholder when nothing else describes it, as Qt's own line edit is;
        // not a hidden field, whose placeholder is a row of masks more often than words.
        if (which == QAccessible::Description && text.isEmpty() && !hidesText(_edit())) {
            text = _edit()->placeholderText();
        }
        return spokenText(text);
    }

    void setText(QAccessible::Text which, const QString& text) override {
        if (which != QAccessible::Value) {
            QAccessibleWidget::setText(which, text);
        } else if (!_edit()->isReadOnly()) {
            _edit()->setText(text);
        }
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const QLineEdit* edit = _edit();
        if (index == 0 && edit->hasSelectedText()) {
            *start = edit->selectionStart();
            *end = *start + edit->selectionLength();
        }
    }
    int selectionCount() const override { return _edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            _edit()->deselect();
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            _edit()->setSelection(start, end - start);
        }
    }

    int cursorPosition() const override { return _edit()->cursorPosition(); }
    void setCursorPosition(int position) override { _edit()->setCursorPosition(position); }

    QString text(int start, int end) const override {
        return start > end ? QString() : _shown().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(_shown().size()); }

    QRect characterRect(int offset) const override {
        const QLineEdit* edit = _edit();
        const QString text = _shown();
        if (offset < 0 || offset >= text.size()) {
            return {};
        }
        const QFontMetrics metrics = edit->fontMetrics();
        const QRect area = edit->contentsRect() - edit->textMargins();
        int start = area.left();
        const int whole = metrics.horizontalAdvance(text);
        const Qt::Alignment alignment =
            QStyle::visualAlignment(edit->layoutDirection(), edit->alignment());
        if (alignment & Qt::AlignHCenter) {
            start += (area.width() - whole) / 2;
        } else if (alignment & Qt::AlignRight) {
            start = area.right() - whole;
        }
        const QRect local(start + metrics.horizontalAdvance(text.left(offset)),
                          area.top() + (area.height() - metrics.height()) / 2,
                          metrics.horizontalAdvance(text.at(offset)), metrics.height());
        return QRect(edit->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return _edit()->cursorPositionAt(_edit()->mapFromGlobal(point));
    }

    void scrollToSubstring(int start, int) override { _edit()->setCursorPosition(start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        QLineEdit* edit = _edit();
        if (edit->isReadOnly()) {
            return;
        }
        edit->setSelection(start, end - start);
        edit->insert(text);
    }

private:
    QLineEdit* _edit() const { return static_cast<QLineEdit*>(widget()); }
    QString _shown() const { return shown(_edit(), _edit()->text()); }
};

QAccessible::UpdateHandler handedOn = nullptr;
bool filtering = false;

void handOn(QAccessibleEvent* event) {
    if (handedOn) {
        handedOn(event);
        return;
    }
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    if (QPlatformAccessibility* platform = integration ? integration->accessibility() : nullptr) {
        platform->notifyAccessibilityUpdate(event);
    }
}

// Qt's line edit tells each edit with the characters it typed, removed or replaced.
void handOnMasked(QAccessibleEvent* event, QLineEdit* edit) {
    // A field that shows nothing tells nothing.
    if (edit->echoMode() == QLineEdit::NoEcho) {
        return;
    }
    const QAccessible::Event type = event->type();
    if (type == QAccessible::TextInserted) {
        const auto* typed = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent told(edit, typed->changePosition(),
                                        shown(edit, typed->textInserted()));
        told.setCursorPosition(typed->cursorPosition());
        handOn(&told);
    } else if (type == QAccessible::TextRemoved) {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent told(edit, removed->changePosition(),
                                        shown(edit, removed->textRemoved()));
        told.setCursorPosition(removed->cursorPosition());
        handOn(&told);
    } else {
        const auto* replaced = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent told(edit, replaced->changePosition(),
                                        shown(edit, replaced->textRemoved()),
                                        shown(edit, replaced->textInserted()));
        told.setCursorPosition(replaced->cursorPosition());
        handOn(&told);
    }
}

// Qt tells every name or description set, also one set to what it already was (a view's refresh
// sets them all again at each change of what it shows, the tunnel's once a second): a reader
// would hear a control it does not look at, or the focused one repeated. What was last told rides
// on the object, so it goes with it.
void filter(QAccessibleEvent* event);

bool retellsUnchanged(QAccessibleEvent* event) {
    const bool name = event->type() == QAccessible::NameChanged;
    QObject* object = event->object();
    if (!object || event->child() >= 0) {
        return false;
    }
    QAccessibleInterface* access = event->accessibleInterface();
    if (!access) {
        return false;
    }
    const QString text = access->text(name ? QAccessible::Name : QAccessible::Description);
    const char* key = name ? "tavrikToldName" : "tavrikToldDescription";
    const QVariant told = object->property(key);
    if (told.isValid() && told.toString() == text) {
        return true;
    }
    object->setProperty(key, text);
    return false;
}

// Qt tells a focus also as a control lets it go (one parked while busy, one beneath a dialog that
// opens): a reader would name a control that no longer has it. A popup keeps its own focus.
bool tellsFocusLetGo(QAccessibleEvent* event) {
    const auto* widget = qobject_cast<const QWidget*>(event->object());
    return widget && event->child() < 0 && !widget->hasFocus() &&
           widget->window()->windowType() != Qt::Popup;
}

// A painted control (a settings row) reads what its labels show after its own name, as its
// value: a label that shows something new changes what the control is described as.
void tellValueOfControl(QObject* label) {
    for (QObject* parent = label->parent(); parent && parent->isWidgetType();
         parent = parent->parent()) {
        if (qobject_cast<PaintedButton*>(parent)) {
            QAccessibleEvent described(parent, QAccessible::DescriptionChanged);
            filter(&described);
            return;
        }
    }
}

void filter(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        if (auto* edit = qobject_cast<QLineEdit*>(event->object()); edit && hidesText(edit)) {
            handOnMasked(event, edit);
            return;
        }
        break;
    case QAccessible::Focus:
        if (tellsFocusLetGo(event)) {
            return;
        }
        break;
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
        if (retellsUnchanged(event)) {
            return;
        }
        if (event->type() == QAccessible::NameChanged && qobject_cast<QLabel*>(event->object())) {
            handOn(event);
            tellValueOfControl(event->object());
            return;
        }
        break;
    default:
        break;
    }
    handOn(event);
}

// The filter stands in front of whatever takes the events while assistive technology listens, and
// steps aside when it stops.
class AssistiveFilter : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active && !filtering) {
            handedOn = QAccessible::installUpdateHandler(&filter);
            filtering = true;
        } else if (!active && filtering) {
            const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(handedOn);
            // One that stood in front of the filter since keeps its place.
            if (current != &filter) {
                QAccessible::installUpdateHandler(current);
            }
            handedOn = nullptr;
            filtering = false;
        }
    }
};

} // namespace

void installAssistiveFilter() {
    static AssistiveFilter* const installed = [] {
        auto* filter = new AssistiveFilter;
        QAccessible::installActivationObserver(filter);
        if (QAccessible::isActive()) {
            filter->accessibilityActiveChanged(true);
        }
        return filter;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface* maskingLineEditAccessible(QLineEdit* edit) {
    return new MaskingLineEditAccessible(edit);
}
