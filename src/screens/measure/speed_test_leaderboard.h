#pragma once

#include "services/speed_test/speed_test_records.h"

#include <QList>
#include <QWidget>

class AppLocalizations;
class Card;
class QVBoxLayout;
class SectionHeader;

// The speed test's leaderboard: its section title and a card with one row per result of the run,
// ranked, each with its rank in a round badge (the first in amber), the server and its figures.
// It hides itself while there is no result.
class SpeedTestLeaderboard : public QWidget {
    Q_OBJECT

public:
    explicit SpeedTestLeaderboard(QWidget* parent = nullptr);

    // Highest download average first, equal ones in the order measured; a failed measurement
    // counts as 0.
    static QList<SpeedTestResult> ranked(const QList<SpeedTestResult>& results);

    void setTitle(const QString& title);
    void setResults(const QList<SpeedTestResult>& results, const AppLocalizations& t);

private:
    SectionHeader* _title;
    Card* _card;
    QVBoxLayout* _rows;
};
