#pragma once

#include "services/support/support_records.h"

#include <QFrame>

class AppLocalizations;
class QLabel;
class TavrikTheme;

// One message of a support ticket: who wrote it, the text and how long ago. The user's own sit at
// the end of the row with their text aligned to it, everyone else's at the start (`direction` is
// the thread's). A bubble is as wide as its longest line needs, up to the width it is given
// (`fitTo`); longer texts wrap inside it.
class TicketBubble : public QFrame {
    Q_OBJECT

public:
    TicketBubble(const SupportTicketMessage& message, const AppLocalizations& t,
                 const TavrikTheme& theme, Qt::LayoutDirection direction,
                 QWidget* parent = nullptr);

    // The widest the bubble may be; it takes what its lines need of that.
    void fitTo(int widest);

    QSize sizeHint() const override;
    // Narrower only while the thread catches up with a shrinking window; the height is the
    // fitted one, or a long text would make the whole thread scroll for room it never takes.
    QSize minimumSizeHint() const override;

private:
    QLabel* _author;
    QLabel* _body;
    QLabel* _when = nullptr;
    int _width;
};
