#include "toolkit/accessible_controls.h"

#include "toolkit/assistive_filter.h"
#include "toolkit/dialog.h"
#include "toolkit/navigation_group.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_button.h"
#include "toolkit/route.h"
#include "toolkit/segmented_button.h"
#include "toolkit/text_field.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQueue>
#include <QRadioButton>
#include <QTextDocument>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The property that marks a home screen's own widget, whose name the window's name carries.
constexpr char kScreenProperty[] = "tavrikScreen";
// The property that marks an overlay that holds its window while it is up.
constexpr char kModalOverlayProperty[] = "tavrikModalOverlay";
// The property that holds the role a plain widget was given.
constexpr char kRoleProperty[] = "tavrikAccessibleRole";

Navigator* navigatorOf(const QWidget* widget) {
    return widget ? Navigator::of(widget) : nullptr;
}

// A route with another route above it (a dialog or a sheet over it, or a page coming in), or
// beneath a modal overlay.
bool isCovered(const Route* route) {
    Navigator* navigator = route->navigator();
    if (!navigator) {
        return false;
    }
    const bool inStack =
        route == navigator->home() || navigator->routes().contains(const_cast<Route*>(route));
    if (navigator->modalOverlay()) {
        return inStack;
    }
    return route != navigator->top() && inStack;
}

QString withoutMnemonic(QString text) {
    // "&&" stands for one ampersand; a single one marks the mnemonic.
    text.replace(u"&&"_s, QString(QChar(0xE000)));
    text.remove(u'&');
    text.replace(QChar(0xE000), u'&');
    return text;
}

// What a scroll area holds beyond the part it shows is not on screen, though Qt calls every shown
// widget showing: a screen reader's review of the screen would read rows the user cannot see.
void leaveOutWhatIsScrolledAway(const QWidget* widget, QAccessible::State& state) {
    if (!state.invisible && !widget->isWindow() && widget->isVisible() &&
        widget->visibleRegion().isEmpty() && !widget->size().isEmpty()) {
        state.invisible = true;
    }
}

// A widget without an interface of its own (a card's content, a chart, a strip): Qt's plain one,
// with spoken texts.
class PlainAccessible : public QAccessibleWidget {
public:
    PlainAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text which) const override {
        return spokenText(QAccessibleWidget::text(which));
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        leaveOutWhatIsScrolledAway(widget(), state);
        return state;
    }
};

// A label: its text, read as plain text, is its name unless it was given one; a label that only
// shows a picture is a graphic. What its buddy is, it labels.
class LabelAccessible : public PlainAccessible {
public:
    explicit LabelAccessible(QLabel* label)
        : PlainAccessible(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override {
        const QLabel* label = _label();
        if (label->text().isEmpty() && (!label->pixmap().isNull() || label->movie())) {
            return QAccessible::Graphic;
        }
        return PlainAccessible::role();
    }

    QString text(QAccessible::Text which) const override {
        if (which != QAccessible::Name || !widget()->accessibleName().isEmpty()) {
            return PlainAccessible::text(which);
        }
        const QLabel* label = _label();
        QString text = label->text();
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
        // Only a label with a buddy shows a mnemonic; any other draws its ampersands.
        if (label->buddy()) {
            text = withoutMnemonic(text);
        }
        return spokenText(text);
    }

    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto relations = PlainAccessible::relations(match);
        if (match & QAccessible::Labelled) {
            if (QAccessibleInterface* buddy =
                    QAccessible::queryAccessibleInterface(_label()->buddy())) {
                relations.append({buddy, QAccessible::Labelled});
            }
        }
        return relations;
    }

private:
    const QLabel* _label() const { return static_cast<const QLabel*>(widget()); }
};

// Every button of the window, painted or Qt's own: Qt's own interface would run a Toggle as a bare
// state change and a press on a button beneath a dialog.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override {
        if (const PaintedButton* painted = _painted()) {
            return painted->accessibleRole();
        }
        if (qobject_cast<const QRadioButton*>(widget())) {
            return QAccessible::RadioButton;
        }
        return _button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        leaveOutWhatIsScrolledAway(widget(), state);
        const QAbstractButton* button = _button();
        if (button->isCheckable()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        state.pressed = button->isDown();
        // A widget that hands its focus on is not the one a tool should follow.
        if (button->focusProxy()) {
            state.focused = false;
        }
        if (const auto* push = qobject_cast<const QPushButton*>(button)) {
            state.defaultButton = push->isDefault();
        }
        if (const PaintedButton* painted = _painted()) {
            painted->addAccessibleStates(state);
        }
        return state;
    }

    QString text(QAccessible::Text which) const override { return spokenText(_text(which)); }

    QStringList actionNames() const override {
        QStringList names;
        if (_acts()) {
            if (_button()->isCheckable()) {
                names << toggleAction();
            }
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        QAbstractButton* button = _button();
        if (!button->isEnabled() || !isReachable(button)) {
            return;
        }
        if (name == pressAction() || name == toggleAction()) {
            // A click is the one path: it runs the control's handler, which applies the change
            // and draws what it applied.
            if (_acts()) {
                button->click();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QString _text(QAccessible::Text which) const {
        const QAbstractButton* button = _button();
        const PaintedButton* painted = _painted();
        switch (which) {
        case QAccessible::Name: {
            QString name = button->accessibleName();
            if (name.isEmpty()) {
                name = withoutMnemonic(button->text());
            }
            return name.isEmpty() ? QAccessibleWidget::text(which) : name;
        }
        case QAccessible::Value:
            return painted ? painted->accessibleValue() : QString();
        case QAccessible::Description: {
            // Read out after the name: what the control shows, then what it says about it.
            QStringList parts{painted ? painted->accessibleValue() : QString(),
                              QAccessibleWidget::text(which)};
            parts.removeAll(QString());
            return parts.join(u" · "_s);
        }
        default:
            return QAccessibleWidget::text(which);
        }
    }

    QAbstractButton* _button() const { return static_cast<QAbstractButton*>(widget()); }
    const PaintedButton* _painted() const { return qobject_cast<const PaintedButton*>(widget()); }
    bool _acts() const {
        const QAccessible::Role role = this->role();
        return _button()->isEnabled() && role != QAccessible::Grouping &&
               role != QAccessible::StaticText;
    }
};

class RouteAccessible : public QAccessibleWidget {
public:
    explicit RouteAccessible(Route* route)
        : QAccessibleWidget(route, QAccessible::Client) {}

    QAccessible::Role role() const override {
        switch (_route()->kind()) {
        case Route::Kind::dialog: {
            const auto* dialog = qobject_cast<const Dialog*>(_route());
            return dialog && dialog->isAlert() ? QAccessible::AlertMessage : QAccessible::Dialog;
        }
        case Route::Kind::sheet:
            return QAccessible::Dialog;
        case Route::Kind::page:
            return QAccessible::Pane;
        case Route::Kind::home:
            break;
        }
        return QAccessible::Client;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const Route::Kind kind = _route()->kind();
        if (kind == Route::Kind::dialog || kind == Route::Kind::sheet) {
            state.modal = true;
        }
        if (isCovered(_route())) {
            state.invisible = true;
        }
        return state;
    }

    QString text(QAccessible::Text which) const override {
        QString text = QAccessibleWidget::text(which);
        if (which == QAccessible::Name && text.isEmpty()) {
            // A dialog or a sheet without a title of its own is named by its heading.
            text = _heading();
        }
        return spokenText(text);
    }

    // Beneath a dialog, a sheet or a page nothing is there to read or work.
    int childCount() const override {
        return isCovered(_route()) ? 0 : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        return isCovered(_route()) ? nullptr : QAccessibleWidget::child(index);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return isCovered(_route()) ? nullptr : QAccessibleWidget::childAt(x, y);
    }

private:
    Route* _route() const { return static_cast<Route*>(widget()); }

    QString _heading() const {
        const Route::Kind kind = _route()->kind();
        if (kind != Route::Kind::dialog && kind != Route::Kind::sheet) {
            return {};
        }
        const QList<QLabel*> labels = _route()->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (label->isVisibleTo(_route()) && !label->text().trimmed().isEmpty()) {
                return label->text();
            }
        }
        return {};
    }
};

// An overlay that holds the window: a modal dialog named after what it shows, as long as it holds.
class ModalOverlayAccessible : public PlainAccessible {
public:
    explicit ModalOverlayAccessible(QWidget* overlay)
        : PlainAccessible(overlay, QAccessible::Dialog) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        Navigator* navigator = navigatorOf(widget());
        state.modal = navigator && navigator->modalOverlay() == widget();
        return state;
    }
};

// The shown screen's name: the page on top (beneath any dialog or sheet), or the home screen that
// named itself.
QString screenName(const QWidget* window) {
    Navigator* navigator = navigatorOf(window);
    if (!navigator) {
        return {};
    }
    QList<Route*> routes = navigator->routes();
    Route* shown = navigator->home();
    for (qsizetype i = routes.size() - 1; i >= 0; --i) {
        if (routes[i]->kind() == Route::Kind::page) {
            shown = routes[i];
            break;
        }
    }
    if (shown != navigator->home()) {
        return shown->accessibleName();
    }
    // Breadth first, so the screen is found before the named controls inside it.
    QQueue<QWidget*> queue;
    queue.enqueue(shown);
    while (!queue.isEmpty()) {
        QWidget* widget = queue.dequeue();
        if (widget->property(kScreenProperty).toBool() && widget->isVisibleTo(shown)) {
            return widget->accessibleName();
        }
        const QList<QWidget*> children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            if (!child->isWindow()) {
                queue.enqueue(child);
            }
        }
    }
    return {};
}

class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Window) {}

    QString text(QAccessible::Text which) const override {
        QString text = QAccessibleWidget::text(which);
        if (which == QAccessible::Name) {
            const QString screen = screenName(widget());
            if (!screen.isEmpty()) {
                text = text.isEmpty() ? screen : text + u" — "_s + screen;
            }
        }
        return spokenText(text);
    }
};

QAccessibleInterface* accessibleControlFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // Every button (a tool button with a menu stays Qt's menu button).
    auto* button = qobject_cast<QAbstractButton*>(widget);
    const auto* tool = qobject_cast<QToolButton*>(widget);
    if (button && !(tool && tool->menu())) {
        return new ButtonAccessible(button);
    }
    if (auto* route = qobject_cast<Route*>(widget)) {
        return new RouteAccessible(route);
    }
    // The toolkit's fields may hide their text once they have been met.
    if (auto* edit = qobject_cast<QLineEdit*>(widget);
        edit && (hidesText(edit) || qobject_cast<TextField*>(edit->parentWidget()))) {
        return maskingLineEditAccessible(edit);
    }
    if (widget->property(kModalOverlayProperty).toBool()) {
        return new ModalOverlayAccessible(widget);
    }
    if (qobject_cast<NavigationGroup*>(widget)) {
        return new PlainAccessible(widget, QAccessible::PageTabList);
    }
    if (qobject_cast<SegmentedButton*>(widget)) {
        return new PlainAccessible(widget, QAccessible::Grouping);
    }
    if (className == u"QLabel"_s) {
        return new LabelAccessible(static_cast<QLabel*>(widget));
    }
    // A plain widget as a window is a frame (its navigator may come after it).
    if (className == u"QWidget"_s && widget->isWindow()) {
        return new WindowAccessible(widget);
    }
    // Reached only for a class that Qt gives no interface of its own: the roles Qt gives them.
    if (className == u"QWidget"_s) {
        const QVariant role = widget->property(kRoleProperty);
        return new PlainAccessible(widget, role.isValid() ? QAccessible::Role(role.toInt())
                                                          : QAccessible::Client);
    }
    if (className == u"QFrame"_s) {
        return new PlainAccessible(widget, QAccessible::Border);
    }
    return nullptr;
}

} // namespace

QString spokenText(QString text) {
    text.removeIf([](QChar ch) {
        switch (ch.unicode()) {
        case 0x200E: // left-to-right and right-to-left marks
        case 0x200F:
        case 0x202A: // embeddings, overrides and their end
        case 0x202B:
        case 0x202C:
        case 0x202D:
        case 0x202E:
        case 0x2060: // word joiner
        case 0x2066: // isolates and their end
        case 0x2067:
        case 0x2068:
        case 0x2069:
            return true;
        default:
            return false;
        }
    });
    return text;
}

bool isReachable(const QWidget* widget) {
    Navigator* navigator = navigatorOf(widget);
    if (!navigator) {
        return widget != nullptr;
    }
    if (QWidget* overlay = navigator->modalOverlay()) {
        return widget == overlay || overlay->isAncestorOf(widget);
    }
    Route* route = navigator->routeOf(widget);
    return !route || route == navigator->top();
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRoleProperty, int(role));
}

void markModalOverlay(QWidget* overlay, bool modal) {
    overlay->setProperty(kModalOverlayProperty, modal);
}

void installAccessibleControls() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleControlFactory);
        installAssistiveFilter();
        return true;
    }();
    Q_UNUSED(installed);
}

void setScreenName(QWidget* screen, const QString& name) {
    screen->setProperty(kScreenProperty, true);
    if (screen->accessibleName() != name) {
        screen->setAccessibleName(name);
        announceWindowName(screen);
    }
}

void announceWindowName(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (window && QAccessible::isActive()) {
        QAccessibleEvent event(window, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}
