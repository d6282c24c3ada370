/*
 * Keeps the text and theme callbacks of a widget in one helper object attached to it, and runs
 * them again when the widget's language, palette or parent changes. A bind call finds or creates
 * the helper, stores the callback, runs it at once if what it needs can be had, then decides
 * whether the ancestors need watching. While a bound catalogue or theme scope is out of reach,
 * event filters along the parent chain wait for a re-parenting that brings it.
 */
#include "toolkit/bindings.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"

#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

constexpr const char* kBindingsProperty = "tavrik.bindings";

// The bindings of one widget: a child of it, so they go with it, watching its events and, while
// it reaches no catalogue or theme scope, its parents' moves.
class WidgetBindings : public QObject {
public:
    explicit WidgetBindings(QWidget* widget)
        : QObject(widget)
        , _widget(widget) {
        // Lets `of` find this object again, so a second bind joins the same list; the static_cast
        // there relies on the property holding nothing but a WidgetBindings.
        widget->setProperty(kBindingsProperty, QVariant::fromValue(static_cast<QObject*>(this)));
        widget->installEventFilter(this);
    }

    static WidgetBindings& of(QWidget* widget) {
        if (QObject* bound = widget->property(kBindingsProperty).value<QObject*>()) {
            return *static_cast<WidgetBindings*>(bound);
        }
        return *new WidgetBindings(widget);
    }

    void addTexts(std::function<void(const AppLocalizations&)> apply) {
        // Shared with the list, so the callback stays alive while it runs even if it binds again
        // and the vector reallocates.
        auto binding = std::make_shared<Binding>(Binding{std::move(apply), {}});
        _bindings.push_back(binding);
        if (const AppLocalizations* t = AppLocalizations::of(_widget)) {
            binding->texts(*t);
        }
        _watchParents();
    }

    void addTheme(std::function<void(const TavrikTheme&)> apply) {
        auto binding = std::make_shared<Binding>(Binding{{}, std::move(apply)});
        _bindings.push_back(binding);
        binding->theme(TavrikTheme::of(_widget));
        _watchParents();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _widget) {
            switch (event->type()) {
            case QEvent::LanguageChange:
                _apply(true, false);
                break;
            case QEvent::PaletteChange:
                _apply(false, true);
                break;
            case QEvent::ParentChange:
                _apply(true, true);
                _watchParents();
                break;
            default:
                break;
            }
        } else if (event->type() == QEvent::ParentChange) {
            // Read before _watchParents overwrites them: only what this move newly brought in is
            // applied. With texts going from false to true and the theme already reached, this
            // calls _apply(true, false).
            const bool textsBefore = _textsReached;
            const bool themeBefore = _themeReached;
            _watchParents();
            _apply(!textsBefore && _textsReached, !themeBefore && _themeReached);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // One of the two is set.
    struct Binding {
        std::function<void(const AppLocalizations&)> texts;
        std::function<void(const TavrikTheme&)> theme;
    };

    void _apply(bool texts, bool themes) {
        // Null when no catalogue is reached; text bindings are then skipped and wait for a later
        // event.
        const AppLocalizations* t = texts ? AppLocalizations::of(_widget) : nullptr;
        if (!t && !themes) {
            return;
        }
        // A copy of the list: an apply may bind more to this widget.
        const auto bindings = _bindings;
        for (const std::shared_ptr<Binding>& binding : bindings) {
            if (binding->texts && t) {
                binding->texts(*t);
            } else if (binding->theme && themes) {
                binding->theme(TavrikTheme::of(_widget));
            }
        }
    }

    // A parent placed in a window brings a catalogue or a theme scope through its own
    // re-parenting, which the widget does not hear of: the parents are watched until both are
    // reached.
    void _watchParents() {
        bool anyTexts = false;
        bool anyTheme = false;
        for (const std::shared_ptr<Binding>& binding : _bindings) {
            anyTexts = anyTexts || binding->texts;
            anyTheme = anyTheme || binding->theme;
        }
        // A kind with no binding counts as reached, so a widget with only texts never watches its
        // parents for a theme.
        _textsReached = !anyTexts || AppLocalizations::of(_widget) != nullptr;
        // Asks for the scope itself, since TavrikTheme::of falls back to a default theme and could
        // not tell that none is reached.
        _themeReached = !anyTheme || ThemeScope::of(_widget) != nullptr;
        // The chain may have changed, so the old filters come off before new ones go on; a parent
        // destroyed meanwhile reads as null.
        for (const QPointer<QWidget>& parent : std::as_const(_parents)) {
            if (parent) {
                parent->removeEventFilter(this);
            }
        }
        _parents.clear();
        if (_textsReached && _themeReached) {
            return;
        }
        for (QWidget* parent = _widget->parentWidget(); parent; parent = parent->parentWidget()) {
            parent->installEventFilter(this);
            _parents.append(parent);
        }
    }

    QWidget* _widget;
    std::vector<std::shared_ptr<Binding>> _bindings;
    QList<QPointer<QWidget>> _parents;
    bool _textsReached = true;
    bool _themeReached = true;
};

} // namespace

void bindTexts(QWidget* widget, std::function<void(const AppLocalizations&)> apply) {
    WidgetBindings::of(widget).addTexts(std::move(apply));
}

void bindTheme(QWidget* widget, std::function<void(const TavrikTheme&)> apply) {
    WidgetBindings::of(widget).addTheme(std::move(apply));
}
