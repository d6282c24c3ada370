// Every painted control of the toolkit in its states: off and on, selected, hovered, pressed,
// focused by the keyboard, disabled.
#include "gallery_scene.h"
#include "gallery_sheet.h"
#include "l10n/app_localizations.h"
#include "toolkit/card.h"
#include "toolkit/chip.h"
#include "toolkit/count_badge.h"
#include "toolkit/flow_layout.h"
#include "toolkit/list_row.h"
#include "toolkit/segmented_button.h"
#include "toolkit/themed_label.h"
#include "toolkit/toggle_switch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A widget drawn as if the mouse were over it.
template <typename T> T* hovered(T* widget) {
    // sendEvent delivers the event before it returns, and no leave event follows, so the hovered
    // look stays for the picture. It is a plain QEvent without a position, which suits widgets
    // that go by its type alone. Returning the widget in its own type lets a call be wrapped
    // around a new control.
    QEvent enter(QEvent::HoverEnter);
    QCoreApplication::sendEvent(widget, &enter);
    return widget;
}

QHBoxLayout* row(QVBoxLayout* into) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(16);
    // Hands the new layout over to the outer one, which owns it from then on.
    into->addLayout(layout);
    return layout;
}

ToggleSwitch* toggle(bool on, bool enabled = true) {
    // Made without a parent; the layout it is added to puts it into the sheet.
    auto* widget = new ToggleSwitch;
    widget->setChecked(on, false);
    widget->setEnabled(enabled);
    return widget;
}

// Titles and labels come from the catalogue, so each language's picture shows its own text
// lengths. Sections are laid out in the order they are asked for.
QWidget* build(const GalleryContext& context) {
    const AppLocalizations& l = context.l10n;
    GallerySheet sheet(context.wide);

    auto* switchBox = new QWidget;
    auto* switches = new FlowLayout(switchBox, 16, 8);
    sheet.section(l.killSwitch())->addWidget(switchBox);
    // Off and on three times over: plain, hovered and disabled. A seventh switch follows for the
    // keyboard focus.
    switches->addWidget(toggle(false));
    switches->addWidget(toggle(true));
    switches->addWidget(hovered(toggle(false)));
    switches->addWidget(hovered(toggle(true)));
    switches->addWidget(toggle(false, false));
    switches->addWidget(toggle(true, false));
    // Kept in a variable because the focus is requested at the end, once everything is built.
    auto* focused = toggle(true);
    switches->addWidget(focused);

    QVBoxLayout* segments = sheet.section(l.theme());
    auto* tabs = new SegmentedButton;
    tabs->setSegments({{l.rtTabLocations(), {}}, {l.rtTabPolicies(), {}}});
    segments->addWidget(tabs);
    auto* modes = new SegmentedButton;
    modes->setSegments({{l.themeAuto(), Icon(u"brightness_auto"_s)},
                        {l.themeLight(), Icon(u"light_mode"_s)},
                        {l.themeDark(), Icon(u"dark_mode"_s)}});
    modes->setCurrentIndex(2);
    // The first segment is hovered while the third is the current one, so the two looks can be
    // told apart. The segments must have been set before one can be fetched.
    hovered(modes->segment(0));
    segments->addWidget(modes);
    auto* disabledModes = new SegmentedButton;
    disabledModes->setSegments({{l.themeAuto(), {}}, {l.themeLight(), {}}});
    disabledModes->setEnabled(false);
    segments->addWidget(disabledModes);

    QVBoxLayout* chipSection = sheet.section(l.mnRoutes());
    auto* chipBox = new QWidget;
    auto* flow = new FlowLayout(chipBox);
    // DE is shown with its translated name and the others as bare codes; NL is the checked one. XX
    // stands for no country in ISO 3166, so it shows how a chip deals with such a code.
    for (const QString& code : {u"DE"_s, u"NL"_s, u"US"_s, u"IR"_s, u"KZ"_s, u"XX"_s}) {
        auto* chip = new Chip(code == u"DE"_s ? l.countryDE() : code);
        chip->setLeadingFlag(code);
        chip->setChecked(code == u"NL"_s);
        flow->addWidget(chip);
    }
    auto* selected = new Chip(l.auto_());
    selected->setLeadingIcon(Icon(u"public"_s));
    selected->setChecked(true);
    flow->addWidget(selected);
    flow->addWidget(hovered(new Chip(l.themeLight())));
    auto* action = new Chip(l.retry(), Chip::Kind::action);
    action->setLeadingIcon(Icon(u"refresh"_s, IconStyle::filled));
    flow->addWidget(action);
    auto* pressed = new Chip(l.copied(), Chip::Kind::action);
    // Holds the pressed look without a click taking place.
    pressed->setDown(true);
    flow->addWidget(pressed);
    auto* disabledChip = new Chip(l.themeDark());
    disabledChip->setEnabled(false);
    flow->addWidget(disabledChip);
    chipSection->addWidget(chipBox);

    QHBoxLayout* badges = row(sheet.section(l.myTickets()));
    // The texts are given ready made, so 999+ shows the widest badge without relying on how a
    // count is shortened; the tickets row below uses setCount() instead.
    for (const QString& text : {u"3"_s, u"42"_s, u"999+"_s}) {
        auto* badge = new CountBadge;
        badge->setText(text);
        badges->addWidget(badge);
    }
    // Takes up the spare width, so the badges stay together at the start of the row.
    badges->addStretch(1);

    QVBoxLayout* rows = sheet.section(l.tabAccount());
    auto* card = new Card;
    auto* cardRows = new QVBoxLayout(card);
    // Leaves one pixel free around the rows so they do not cover the card's outermost edge; with
    // no spacing they touch one another.
    cardRows->setContentsMargins(1, 1, 1, 1);
    cardRows->setSpacing(0);
    auto* devices = new ListRow(l.myDevices());
    devices->setSubtitle(l.myDevicesDesc());
    devices->setLeadingIcon(Icon(u"devices"_s));
    devices->setShowsChevron(true);
    cardRows->addWidget(devices);
    auto* support = hovered(new ListRow(l.support()));
    support->setSubtitle(l.supportDesc());
    support->setLeadingIcon(Icon(u"support_agent"_s));
    support->setShowsChevron(true);
    cardRows->addWidget(support);
    auto* tickets = new ListRow(l.myTickets());
    tickets->setLeadingIcon(Icon(u"forum"_s));
    auto* ticketBadge = new CountBadge;
    ticketBadge->setCount(7);
    tickets->setTrailingWidget(ticketBadge);
    cardRows->addWidget(tickets);
    auto* killSwitch = new ListRow(l.killSwitch());
    killSwitch->setSubtitle(l.killSwitchDesc());
    killSwitch->setLeadingIcon(Icon(u"shield"_s));
    killSwitch->setTrailingWidget(toggle(true));
    // The switch at the end is the control here, so the row itself does not react to clicks.
    killSwitch->setClickable(false);
    cardRows->addWidget(killSwitch);
    auto* signOut = new ListRow(l.signOut());
    signOut->setLeadingIcon(Icon(u"logout"_s, IconStyle::filled));
    signOut->setTone(ListRow::Tone::danger);
    cardRows->addWidget(signOut);
    auto* disabledRow = new ListRow(l.syncNow());
    disabledRow->setLeadingIcon(Icon(u"sync"_s, IconStyle::filled));
    disabledRow->setEnabled(false);
    cardRows->addWidget(disabledRow);
    rows->addWidget(card);

    QVBoxLayout* cards = sheet.section(l.legalSection());
    auto* clickable = new Card;
    // Made clickable before the hover event is sent below, so the card already is a clickable one
    // when it arrives.
    clickable->setClickable(true);
    auto* inside = new QVBoxLayout(clickable);
    inside->setContentsMargins(16, 16, 16, 16);
    auto* label = new ThemedLabel(l.speedTestDesc());
    // Lets the long description break into lines instead of forcing the card wider than the narrow
    // window.
    label->setWordWrap(true);
    inside->addWidget(label);
    cards->addWidget(hovered(clickable));

    // Keyboard focus for one control, as after Tab.
    focusInGallery(focused);
    // The widget is in no window yet. renderOne adds it to one, shows and activates that window,
    // and only then gives the focus to the widgets marked for it; with several marked, the last
    // one would keep it.
    return sheet.widget();
}

// The name is what --scene searches and what the file names begin with, as in
// controls-dark-narrow-fa.png. Two themes, two sizes and five languages make 20 pictures of this
// scene in a full run.
const GallerySceneRegistration registration{u"controls"_s, build};

} // namespace
