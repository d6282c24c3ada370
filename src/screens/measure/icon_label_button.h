#pragma once

#include <QPushButton>

// A standard button whose icon and label sit together in its middle, the icon on the start side.
// The style sheet draws the button itself; the content is drawn here because the style sheet's
// own placement pulls icon and label apart in right to left. Its "variant" property ("filled",
// "outlined", "text") chooses the style sheet's look and the label's colour.
class IconLabelButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
