#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

class QWidget;

// The root state container: every observable state object of the client, found by type from any
// widget of the window. An entry is an existing instance (not owned) or a creation step run at the
// first look-up of its type. An entry may also have an update step that follows the container's
// update source (the account, in the client): run right after the creation and again at every
// notification of the source. Created objects are destroyed with the container, the latest
// created first.
class Providers : public QObject {
    Q_OBJECT

public:
    explicit Providers(QObject* parent = nullptr);
    ~Providers() override;

    // T may be const (the clock): it is then looked up as `find<const T>`.
    template <typename T> void addInstance(T& object) {
        _register(typeid(T), Entry{const_cast<std::remove_const_t<T>*>(&object), {}, {}, false});
    }

    template <typename T> void addCreated(std::function<std::unique_ptr<T>(Providers&)> create) {
        Entry entry;
        entry.create = [create = std::move(create)](Providers& providers) {
            std::unique_ptr<T> made = create(providers);
            T* raw = made.get();
            return Made{raw,
                        [made = std::shared_ptr<T>(std::move(made))]() mutable { made.reset(); }};
        };
        _register(typeid(T), std::move(entry));
    }

    // As above, with an update step on the update source, which must be set before.
    template <typename T, typename Source>
    void addCreated(std::function<std::unique_ptr<T>(Providers&)> create,
                    std::function<void(T&, Source&)> update) {
        if (!_source || *_source != std::type_index(typeid(Source))) {
            throw std::logic_error("an update step follows the container's update source");
        }
        addCreated<T>(std::move(create));
        _entries.at(typeid(T)).update = [update = std::move(update)](void* object, void* source) {
            update(*static_cast<T*>(object), *static_cast<Source*>(source));
        };
    }

    // The created entry of type Source whose `changed` notifications run the update steps once
    // its object exists (the first update step to run looks it up, so creates it).
    template <typename Source> void setUpdateSource(void (Source::*changed)()) {
        _source = typeid(Source);
        _connectSource = [this, changed](void* source) {
            connect(static_cast<Source*>(source), changed, this, &Providers::_onSourceChanged);
        };
    }

    // The object of type T, created now when this is its first look-up; none when T has no entry.
    template <typename T> T* find() { return static_cast<T*>(_find(typeid(T))); }

    // As `find`, for a type that must be registered.
    template <typename T> T& get() {
        T* object = find<T>();
        if (!object) {
            throw std::logic_error("no state object of this type is registered");
        }
        return *object;
    }

    // Whether T's object exists already (without creating it).
    template <typename T> bool isCreated() const {
        const auto it = _entries.find(typeid(T));
        return it != _entries.end() && it->second.object;
    }

    // The container installed on `widget` or the nearest of its parents, or none.
    static Providers* of(const QWidget* widget);
    // Makes the container reachable from `window` and everything inside it. The container is not
    // owned by the window: its owner destroys the window first, so no view outlives the objects
    // it reads.
    void install(QWidget* window);

private:
    struct Made {
        void* object;
        std::function<void()> destroy;
    };
    struct Entry {
        void* object = nullptr;
        std::function<Made(Providers&)> create;
        // Given the object and the update source's object.
        std::function<void(void*, void*)> update;
        bool owned = false;
    };

    void _register(std::type_index type, Entry entry);
    void* _find(std::type_index type);
    void _onSourceChanged();

    std::unordered_map<std::type_index, Entry> _entries;
    // Registration order, which the update steps follow.
    std::vector<std::type_index> _order;
    // Destroy steps of created objects, in creation order.
    std::vector<std::function<void()>> _destroyers;
    std::optional<std::type_index> _source;
    std::function<void(void*)> _connectSource;
    void* _sourceObject = nullptr;
    bool _updating = false;
    bool _again = false;
};

// The state object of type T for `widget`'s window. Views use it in their constructors and
// refreshes; it throws when the widget is not in a window with a container.
template <typename T> T& providerOf(const QWidget* widget) {
    Providers* providers = Providers::of(widget);
    if (!providers) {
        throw std::logic_error("widget is not inside a window with state objects");
    }
    return providers->get<T>();
}
