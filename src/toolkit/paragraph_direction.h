#pragma once

#include <QString>
#include <Qt>

// One rule for the direction of every paragraph the window shows: in a right-to-left window a text
// that holds a letter of a right-to-left script takes the window's direction, whatever its first
// letter, so Persian that begins with a Latin word ("Tavrik ...", "DNS ...") reads from the right
// like the rest. A text with no such letter (a host name, an e-mail address, a key, a number)
// keeps the direction of its own content, in either window.
class ParagraphDirection {
public:
    // Whether `text` holds a letter of a right-to-left script.
    static bool holdsRightToLeftLetter(QStringView text);
    // The paragraph direction of `text` shown in a widget of `direction`: right to left, or
    // LayoutDirectionAuto for the text's own.
    static Qt::LayoutDirection of(QStringView text, Qt::LayoutDirection direction);

    // Applies the rule to every label and button of the application: their text is drawn, and a
    // label's place within its room is chosen, by the paragraph's direction. Once per process;
    // later calls do nothing.
    static void install();
};
