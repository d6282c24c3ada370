// The four tabs as the main window shows them: the rail beside the content when wide, the bottom
// bar under it when narrow; the Account tab carries a badge.
#include "gallery_scene.h"
#include "l10n/app_localizations.h"
#include "toolkit/bottom_navigation_bar.h"
#include "toolkit/navigation_rail.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/themed_label.h"

#include <QBoxLayout>
#include <QFrame>

using namespace Qt::StringLiterals;

namespace {

// Builds the main navigation around a placeholder page, without the real window. The width in the
// context chooses between a rail in a horizontal layout and a bar in a vertical one. Both are then
// filled through their common NavigationGroup base, so the two pictures share the same tabs,
// selection and badge. tabs fixes the order, and build refers to its entries by position.
QList<NavigationDestination> tabs(const AppLocalizations& l) {
    return {{l.tabServers(), u"dns"_s},
            {l.mnRoutes(), u"alt_route"_s},
            {l.tabAccount(), u"person"_s},
            {l.tabSettings(), u"settings"_s}};
}

QWidget* build(const GalleryContext& context) {
    const AppLocalizations& l = context.l10n;
    auto* root = new QWidget;
    auto* page = new ThemedLabel(l.tabAccount(), TextStyle::headlineSmall);
    page->setAlignment(Qt::AlignCenter);
    NavigationGroup* navigation = nullptr;
    if (context.wide) {
        auto* layout = new QHBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* rail = new NavigationRail;
        auto* title = new ThemedLabel(l.appTitle(), TextStyle::titleMedium);
        title->setTextStyle(TextStyle::titleMedium, 700);
        alignToStartEdge(title);
        rail->setHeader(title);
        navigation = rail;
        layout->addWidget(rail);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedWidth(1);
        // The colour is written into the style sheet once, from the theme in the context, alpha
        // included; the divider does not follow a later theme change.
        divider->setStyleSheet(u"background: %1; border: none;"_s.arg(
            context.theme.colors.outlineVariant.name(QColor::HexArgb)));
        layout->addWidget(divider);
        // The page alone has a stretch factor, so it takes up the space that the rail and the
        // divider leave.
        layout->addWidget(page, 1);
    } else {
        auto* layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(page, 1);
        navigation = new BottomNavigationBar;
        layout->addWidget(navigation);
    }
    navigation->setDestinations(tabs(l));
    // Index 2 is the Account tab, counted from zero in tabs, and matches the page's label.
    // Reordering tabs means changing both this and the badge's index.
    navigation->setCurrentIndex(2);
    navigation->setBadge(2, u"3"_s);
    return root;
}

const GallerySceneRegistration registration{u"navigation"_s, build};

} // namespace
