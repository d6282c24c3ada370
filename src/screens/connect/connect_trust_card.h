#pragma once

#include "toolkit/card.h"
#include "toolkit/theme_color.h"

#include <QList>

#include <optional>

class AppLocalizations;
class ElidedLabel;
class QGridLayout;
class ThemedLabel;

// The connect screen's card of what the tunnel goes through: exit, city, protocol, ping and
// whether the server keeps logs, one row each, a muted label beside the value, on a card with
// corners of kCornerRadius.
class ConnectTrustCard : public Card {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 360;
    static constexpr qreal kCornerRadius = 12;
    static constexpr int kLabelWidth = 104;
    static constexpr int kLabelGap = 8;

    // What the card tells of the active server.
    struct Facts {
        // Its address up to the port.
        QString host;
        // From the location list; empty when unknown.
        QString countryCode;
        QString city;
        QString transport;
        // Milliseconds, -1 for a failed probe; none while not measured.
        std::optional<int> latency;
        bool logsKept = false;
    };

    explicit ConnectTrustCard(QWidget* parent = nullptr);

    void setFacts(const Facts& facts, const AppLocalizations& t);

private:
    enum class Row { exit, city, protocol, ping, logs };
    void _setRow(Row row, const QString& label, const QString& value, ThemeColor color);
    void _setRowVisible(Row row, bool visible);

    QGridLayout* _grid;
    QList<ThemedLabel*> _labels;
    QList<ElidedLabel*> _values;
};
