#pragma once

#include "toolkit/list_row.h"

class Icon;
class QPushButton;

// One sign-in method of the account: its row, and at the end "Delete" while linked or "Link"
// while not. Both buttons stay put and only one shows, so the row keeps its place and its focus
// order.
class AuthMethodTile : public ListRow {
    Q_OBJECT

public:
    AuthMethodTile(const QString& objectName, const Icon& icon, QWidget* parent = nullptr);

    QPushButton* detachButton() const { return _detach; }
    QPushButton* linkButton() const { return _link; }

    void setLabels(const QString& title, const QString& detach, const QString& link);
    void setState(bool linked, bool busy);

private:
    QWidget* _buttons;
    QPushButton* _detach;
    QPushButton* _link;
};
