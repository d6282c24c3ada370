#pragma once

#include <QList>

class Card;
class QWidget;

// A card of rows one under another, a divider between two and 4 above and below them: the lists
// of the account and settings screens. The card takes the rows.
Card* cardOf(const QList<QWidget*>& rows);
