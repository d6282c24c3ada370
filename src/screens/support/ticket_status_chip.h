#pragma once

#include <QLabel>

class AppLocalizations;
class TavrikTheme;

// A support ticket's status as a pill: the status's label in its colour on the same colour at
// 12 % opacity. "open", "pending", "resolved" and "closed" have their own label and colour; any
// other status shows its own text in the muted colour.
class TicketStatusChip : public QLabel {
    Q_OBJECT

public:
    explicit TicketStatusChip(const QString& status = {}, QWidget* parent = nullptr);

    void setStatus(const QString& status);
    QString status() const { return _status; }
    // The ink of `status` in the theme in force.
    QColor statusColor() const;

    // What a status reads as, and its ink, for the lists that paint the chip themselves.
    static QString statusText(const QString& status, const AppLocalizations& t);
    static QColor statusColor(const QString& status, const TavrikTheme& theme);

private:
    void _applyText(const AppLocalizations& t);
    void _applyLook(const TavrikTheme& theme);

    QString _status;
};
