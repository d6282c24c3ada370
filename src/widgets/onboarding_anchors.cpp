/*
 * Keeps a list of controls per anchor id and tells where the current one is in its window. A
 * registry is stored as a property on a root widget, and maybeOf() finds it by walking up the
 * parents. OnboardingAnchor watches one control's events and enters it in the registry found that
 * way, or takes it out. It remembers that registry, so it can leave the old one after a move.
 */
#include "widgets/onboarding_anchors.h"

#include <QEvent>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

constexpr const char* kProperty = "tavrik.onboardingAnchors";

} // namespace

OnboardingAnchors::OnboardingAnchors(QObject* parent)
    : QObject(parent) {}

void OnboardingAnchors::registerAnchor(const QString& id, QWidget* context, RectSource source) {
    QList<Anchor>& holders = _anchors[id];
    // Dead holders go, and so does an earlier entry of this context: registering again replaces
    // its source and makes it the newest, without a duplicate.
    holders.removeIf([context](const Anchor& a) { return !a.context || a.context == context; });
    holders.append(Anchor{context, std::move(source)});
}

void OnboardingAnchors::unregisterAnchor(const QString& id, const QWidget* context) {
    const auto it = _anchors.find(id);
    if (it == _anchors.end()) {
        return;
    }
    it->removeIf([context](const Anchor& a) { return !a.context || a.context == context; });
    // An id without holders is dropped, so the table does not keep empty lists.
    if (it->isEmpty()) {
        _anchors.erase(it);
    }
}

std::optional<QRect> OnboardingAnchors::rectOf(const QString& id) const {
    const auto it = _anchors.find(id);
    if (it == _anchors.end()) {
        return std::nullopt;
    }
    // The newest holder that is still alive.
    const auto holder = std::find_if(it->crbegin(), it->crend(),
                                     [](const Anchor& a) { return !a.context.isNull(); });
    // Only the newest living holder counts: when it is hidden the answer is none, and older ones
    // are not tried.
    if (holder == it->crend() || !holder->context->isVisible()) {
        return std::nullopt;
    }
    QWidget* context = holder->context;
    const QRect local = holder->source ? holder->source() : context->rect();
    if (local.isEmpty()) {
        return std::nullopt;
    }
    // Offsets add up on the way to the window: a part at (5, 5) of a control at (10, 20) in a
    // panel at (0, 100) comes out at (15, 125).
    const QPoint topLeft = context->mapTo(context->window(), local.topLeft());
    return QRect(topLeft, local.size());
}

void OnboardingAnchors::install(QWidget* root) {
    root->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

OnboardingAnchors* OnboardingAnchors::maybeOf(const QWidget* widget) {
    for (const QWidget* node = widget; node; node = node->parentWidget()) {
        const QVariant value = node->property(kProperty);
        if (value.isValid()) {
            // The first property found ends the search, so an inner root hides an outer one.
            return qobject_cast<OnboardingAnchors*>(value.value<QObject*>());
        }
    }
    return nullptr;
}

OnboardingAnchor::OnboardingAnchor(QWidget* control, QString id,
                                   OnboardingAnchors::RectSource source)
    : QObject(control)
    , _control(control)
    , _id(std::move(id))
    , _source(std::move(source)) {
    control->installEventFilter(this);
    _sync();
}

OnboardingAnchor::~OnboardingAnchor() {
    // Empty when the registry went first, as in OnboardingHost, whose member is destroyed before
    // its child widgets.
    if (_registry) {
        _registry->unregisterAnchor(_id, _control);
    }
}

bool OnboardingAnchor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _control) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            _sync();
            break;
        default:
            break;
        }
    }
    // The filter only watches; the control still gets the event.
    return false;
}

void OnboardingAnchor::_sync() {
    // Visibility is asked relative to the window, so a control in a window not shown yet counts
    // already, unless it or a parent below the window is hidden.
    OnboardingAnchors* registry =
        _control->isVisibleTo(_control->window()) ? OnboardingAnchors::maybeOf(_control) : nullptr;
    // Still the same registry: registering again makes a control that was just shown the current
    // holder of its id.
    if (registry == _registry) {
        if (registry) {
            registry->registerAnchor(_id, _control, _source);
        }
        return;
    }
    if (_registry) {
        _registry->unregisterAnchor(_id, _control);
    }
    _registry = registry;
    if (_registry) {
        _registry->registerAnchor(_id, _control, _source);
    }
}
