#pragma once

#include "theme/tavrik_theme.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class AppLocalizations;
class QWidget;

// What a scene is built for: one window size, theme and interface language.
struct GalleryContext {
    QSize size;
    bool wide = false;
    TavrikTheme theme;
    QString language;
    const AppLocalizations& l10n;
};

// One picture of the gallery: builds the window's content for a context. The gallery owns the
// widget it returns and shows it filling the window.
struct GalleryScene {
    QString name;
    std::function<QWidget*(const GalleryContext&)> build;
};

// A widget of a scene that carries this property as true gets the keyboard focus once the
// window shows (focus needs the finished window); see focusInGallery.
inline constexpr char kGalleryFocusProperty[] = "galleryFocus";
void focusInGallery(QWidget* widget);

// Every scene registered by the files of scenes/, in name order.
QList<GalleryScene> gallerySceneList();

// A static object of this type in a scene file registers its scene before main() runs.
struct GallerySceneRegistration {
    GallerySceneRegistration(QString name, std::function<QWidget*(const GalleryContext&)> build);
};
