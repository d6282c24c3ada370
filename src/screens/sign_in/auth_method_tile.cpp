/*
 * Builds a list row whose trailing end holds a detach and a link button, and switches between them
 * by the linked flag. The owner connects the buttons and supplies texts and state.
 */
#include "screens/sign_in/auth_method_tile.h"

#include "toolkit/icon.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace Qt::StringLiterals;

// _buttons must stay declared before the two buttons, which take it as their parent during
// initialization.
AuthMethodTile::AuthMethodTile(const QString& objectName, const Icon& icon, QWidget* parent)
    : ListRow(QString(), parent)
    , _buttons(new QWidget)
    , _detach(new QPushButton(_buttons))
    , _link(new QPushButton(_buttons)) {
    setObjectName(objectName);
    setClickable(false);
    setLeadingIcon(icon);
    auto* layout = new QHBoxLayout(_buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    _detach->setObjectName(objectName + u"-detach"_s);
    _detach->setProperty("variant", u"text"_s);
    _link->setObjectName(objectName + u"-link"_s);
    _link->setProperty("variant", u"tonal"_s);
    for (QPushButton* button : {_detach, _link}) {
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    setTrailingWidget(_buttons);
}

void AuthMethodTile::setLabels(const QString& title, const QString& detach, const QString& link) {
    setTitle(title);
    _detach->setText(detach);
    // The title tells apart the equally labelled buttons of several tiles for a screen reader.
    _detach->setAccessibleName(detach + u": "_s + title);
    _link->setText(link);
    _link->setAccessibleName(link + u": "_s + title);
}

// Busy only disables; which button shows depends on linked alone.
void AuthMethodTile::setState(bool linked, bool busy) {
    _detach->setVisible(linked);
    _link->setVisible(!linked);
    _detach->setEnabled(!busy);
    _link->setEnabled(!busy);
}
