#pragma once

#include <functional>

class AppLocalizations;
class QWidget;
class TavrikTheme;

// Texts and colours bound once where a view is built, in place of a changeEvent switch per
// widget. A language change reaches the window's widgets as QEvent::LanguageChange, sent by the
// shell right after the localization scope changed; a theme change as the palette change the
// theme scope makes. A binding runs `apply` at the same moments as such a switch would:
// - at once, when `widget` reaches a catalogue (for a theme: always; outside a window with a theme
//   scope the default theme serves);
// - on every language change (palette change) that reaches the widget;
// - when the widget is re-parented, and while it reaches no catalogue (no theme scope) when one of
//   its parents is: so a view made before its page is placed gets its texts when the page is.
// A widget may carry several bindings; they run in the order they were made. Nothing runs once
// the widget is destroyed, so `apply` may use whatever lives as long as the widget.
//
//     bindTexts(this, [this](const AppLocalizations& t) { setTitle(t.myDevices()); });
//     bindTheme(_icon, [this](const TavrikTheme& theme) { _icon->setColor(theme.colors.error); });
void bindTexts(QWidget* widget, std::function<void(const AppLocalizations&)> apply);
void bindTheme(QWidget* widget, std::function<void(const TavrikTheme&)> apply);
