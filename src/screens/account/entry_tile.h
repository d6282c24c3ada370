#pragma once

#include "toolkit/card.h"
#include "toolkit/icon.h"

class ElidedLabel;
class IconButton;
class IconView;
class QVBoxLayout;
class ThemedLabel;

// One entry of the devices and sessions lists: a card with an icon in the primary colour, a
// semi-bold title, lines of muted detail (each on one line, cut with an ellipsis), and one action
// button at the end (remove the device, end the session).
class EntryTile : public Card {
    Q_OBJECT

public:
    EntryTile(const Icon& icon, const Icon& action, QWidget* parent = nullptr);

    void setIcon(const Icon& icon);
    void setTitle(const QString& title);
    QString title() const;
    // One label per line, in order; an empty list shows none. The line at `joinedLine`, made of
    // parts joined by a separator, reads in the window's direction whatever its script.
    void setLines(const QStringList& lines, qsizetype joinedLine = -1);
    QStringList lines() const;
    // The action's tool tip, and the name assistive technology gives it, which says which entry
    // it acts on ("Remove Pixel 8").
    void setActionLabel(const QString& tooltip, const QString& name);
    IconButton* actionButton() const { return _action; }

private:
    IconView* _icon;
    ThemedLabel* _title;
    QVBoxLayout* _lines;
    QList<ElidedLabel*> _lineLabels;
    IconButton* _action;
};
