#pragma once

#include <QLabel>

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

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _apply();

    QString _status;
};
