#pragma once

#include <QList>
#include <QWidget>

class EntryTile;
class RovingFocus;
class QVBoxLayout;

// The column of a devices or sessions list: its tiles in the order received, and one stop in the
// Tab order for all of them (Up and Down move between the tiles' actions; see RovingFocus).
class EntryList : public QWidget {
    Q_OBJECT

public:
    explicit EntryList(QWidget* parent = nullptr);

    // Replaces the tiles (the list takes them); the keyboard keeps its place in the list.
    void setTiles(const QList<EntryTile*>& tiles);
    const QList<EntryTile*>& tiles() const { return _tiles; }

    // The keyboard is in the list; give it back there after a reload.
    bool containsFocus() const;
    void focusCurrent();

private:
    QVBoxLayout* _column;
    QList<EntryTile*> _tiles;
    RovingFocus* _keys;
};
