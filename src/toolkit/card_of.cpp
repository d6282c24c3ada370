/*
 * Builds a card whose column holds the given rows, with a divider before each row but the first,
 * so a single row gets none.
 */
#include "toolkit/card_of.h"

#include "toolkit/card.h"
#include "toolkit/divider.h"

#include <QVBoxLayout>

Card* cardOf(const QList<QWidget*>& rows) {
    auto* card = new Card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (index > 0) {
            column->addWidget(new Divider);
        }
        column->addWidget(rows[index]);
    }
    return card;
}
