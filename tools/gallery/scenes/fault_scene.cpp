// Scenes that go wrong on purpose, registered only when TAVRIK_GALLERY_FAULT_SCENES is set: the
// gallery's own test runs them to see that a run names a crash, a picture never written and a
// scene whose subject is missing, and draws the other pictures all the same.
#include "app_scene.h"
#include "gallery_scene.h"

#include <QWidget>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] const bool registered = [] {
    if (!qEnvironmentVariableIsSet("TAVRIK_GALLERY_FAULT_SCENES")) {
        return false;
    }
    GallerySceneRegistration(u"gallery-fault-crash"_s,
                             [](const GalleryContext&) -> QWidget* { std::abort(); });
    GallerySceneRegistration(u"gallery-fault-exit"_s,
                             [](const GalleryContext&) -> QWidget* { std::_Exit(0); });
    AppSceneRegistration({u"gallery-fault-hidden"_s, false, {}, {u"gallery-fault-absent"_s}});
    return true;
}();

} // namespace
