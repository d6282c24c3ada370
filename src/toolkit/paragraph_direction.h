#pragma once

#include <QString>
#include <Qt>

class QWidget;

// One rule for the direction of every paragraph the window shows: in a right-to-left window a text
// that holds a letter of a right-to-left script takes the window's direction, whatever its first
// letter, so Persian that begins with a Latin word ("Tavrik ...", "DNS ...") reads from the right
// like the rest. A text with no such letter (a host name, an e-mail address, a key, a number)
// keeps the direction of its own content, in either window, unless it is a line of parts joined by
// a separator (an address and a time): that takes the window's direction, so its parts read in one
// order in every row whatever their script.
class ParagraphDirection {
public:
    // Whether `text` holds a letter of a right-to-left script.
    static bool holdsRightToLeftLetter(QStringView text);
    // The paragraph direction of `text` shown in a widget of `direction`: right to left, or
    // LayoutDirectionAuto for the text's own.
    static Qt::LayoutDirection of(QStringView text, Qt::LayoutDirection direction);

    // Marks the text of `widget` (a label) as a line of joined parts, or no longer.
    static void setFollowsWindow(QWidget* widget, bool follows);
    static bool followsWindow(const QWidget* widget);
    // The paragraph direction of `text` shown in `widget`, by the rule above.
    static Qt::LayoutDirection of(QStringView text, const QWidget* widget);

    // Applies the rule to every label and button of the application: their text is drawn, and a
    // label's place within its room is chosen, by the paragraph's direction. Once per process;
    // later calls do nothing.
    static void install();
};
