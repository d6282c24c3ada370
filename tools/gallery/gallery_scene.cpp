/*
 * Keeps the gallery's scenes as they register themselves and hands out a sorted copy, so the order
 * of registration does not show.
 */
#include "gallery_scene.h"

#include <QWidget>

#include <algorithm>

namespace {

QList<GalleryScene>& registry() {
    static QList<GalleryScene> scenes;
    return scenes;
}

} // namespace

QList<GalleryScene> gallerySceneList() {
    QList<GalleryScene> scenes = registry();
    std::sort(scenes.begin(), scenes.end(),
              [](const GalleryScene& a, const GalleryScene& b) { return a.name < b.name; });
    return scenes;
}

GallerySceneRegistration::GallerySceneRegistration(
    QString name, std::function<QWidget*(const GalleryContext&)> build) {
    registry().append({std::move(name), std::move(build)});
}

void focusInGallery(QWidget* widget) {
    // Only marks the widget; the focus itself is set later, once the window shows.
    widget->setProperty(kGalleryFocusProperty, true);
}
