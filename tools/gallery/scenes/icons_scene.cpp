// Every icon of the list in both styles it ships in, and a set of flags with the fallback tile,
// so a broken or missing asset shows at a glance.
#include "gallery_scene.h"
#include "gallery_sheet.h"
#include "toolkit/country_flag.h"
#include "toolkit/flow_layout.h"
#include "toolkit/icon_view.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Shows the bundled icons and a row of flags on one sheet. build adds a section for each icon
// style and passes iconGrid the style with its resource folder; the two must match, since the
// folder supplies the file names and the style goes into each Icon. The names come from the
// resource directory at run time, so an icon added there appears without a change here. The flags
// come from a fixed list of codes in build.
QWidget* iconGrid(IconStyle style, const QString& folder) {
    auto* grid = new QWidget;
    auto* flow = new FlowLayout(grid, 12, 12);
    const QStringList files =
        QDir(u":/toolkit/icons/"_s + folder).entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // Icon takes the bare name, so the last four characters, a dot and a three-letter
        // extension, are cut off; the tooltip keeps the full file name.
        auto* view = new IconView(Icon(file.chopped(4), style), 24);
        view->setToolTip(file);
        view->setColorRole(theme_color::onSurface);
        flow->addWidget(view);
    }
    return grid;
}

QWidget* build(const GalleryContext& context) {
    GallerySheet sheet(context.wide);
    sheet.section(u"filled"_s)->addWidget(iconGrid(IconStyle::filled, u"filled"_s));
    sheet.section(u"outlined"_s)->addWidget(iconGrid(IconStyle::outlined, u"outlined"_s));
    auto* flags = new QWidget;
    auto* flow = new FlowLayout(flags, 8, 8);
    for (const QString& code :
         {u"de"_s, u"nl"_s, u"fr"_s, u"gb"_s, u"us"_s, u"ca"_s, u"jp"_s, u"kr"_s, u"sg"_s, u"ir"_s,
          u"kz"_s, u"ru"_s, u"cn"_s, u"ae"_s, u"br"_s, u"za"_s, u"ch"_s, u"np"_s, u"xx"_s, u""_s}) {
        auto* label = new QLabel;
        label->setPixmap(CountryFlag::pixmap(code, 2.0));
        flow->addWidget(label);
    }
    sheet.section(u"flags"_s)->addWidget(flags);
    return sheet.widget();
}

const GallerySceneRegistration registration{u"icons"_s, build};

} // namespace
