#include "toolkit/providers.h"

#include <QVariant>
#include <QWidget>

using namespace Qt::StringLiterals;

Providers::Providers(QObject* parent)
    : QObject(parent) {
    setObjectName(u"providers"_s);
}

Providers::~Providers() {
    // Listeners of a created object may be created objects themselves: the latest go first.
    for (auto destroy = _destroyers.rbegin(); destroy != _destroyers.rend(); ++destroy) {
        (*destroy)();
    }
}

namespace {

constexpr const char* kProperty = "tavrik.providers";

} // namespace

Providers* Providers::of(const QWidget* widget) {
    for (const QWidget* node = widget; node; node = node->parentWidget()) {
        const QVariant value = node->property(kProperty);
        if (value.isValid()) {
            return qobject_cast<Providers*>(value.value<QObject*>());
        }
    }
    return nullptr;
}

void Providers::install(QWidget* window) {
    window->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

void Providers::_register(std::type_index type, Entry entry) {
    if (!_entries.contains(type)) {
        _order.push_back(type);
    }
    _entries.insert_or_assign(type, std::move(entry));
}

void* Providers::_find(std::type_index type) {
    const auto it = _entries.find(type);
    if (it == _entries.end()) {
        return nullptr;
    }
    Entry& entry = it->second;
    if (entry.object || !entry.create) {
        return entry.object;
    }
    Made made = entry.create(*this);
    // The creation step may have looked up other types, which can rehash the table.
    Entry& created = _entries.at(type);
    created.object = made.object;
    created.owned = true;
    _destroyers.push_back(std::move(made.destroy));

    if (_source && type == *_source) {
        _sourceObject = created.object;
        _connectSource(_sourceObject);
    }
    if (created.update) {
        if (void* source = _find(*_source)) {
            _entries.at(type).update(_entries.at(type).object, source);
        }
    }
    return _entries.at(type).object;
}

void Providers::_onSourceChanged() {
    if (!_sourceObject) {
        return;
    }
    // An update step may make the source notify again: that notification runs one more pass
    // once this one is through, so every object ends up with the latest state.
    if (_updating) {
        _again = true;
        return;
    }
    _updating = true;
    do {
        _again = false;
        for (const std::type_index& type : _order) {
            const Entry& entry = _entries.at(type);
            if (entry.object && entry.update) {
                entry.update(entry.object, _sourceObject);
            }
        }
    } while (_again);
    _updating = false;
}
