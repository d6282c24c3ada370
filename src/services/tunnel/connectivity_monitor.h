#pragma once

#include <QHostInfo>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

// Tells whether name resolution works: while it runs, it resolves one host name through the
// system's resolver once a period. A failed lookup marks the network lost; the first lookup that
// succeeds after that clears the mark and reports the recovery.
class ConnectivityMonitor : public QObject {
    Q_OBJECT

public:
    ConnectivityMonitor(QString host, std::chrono::milliseconds period, QObject* parent = nullptr);
    ~ConnectivityMonitor() override;

    // Stops an earlier run, clears the lost mark and starts the lookups; the first one comes a
    // period later.
    void start();
    // Lookups still under way are aborted and report nothing.
    void stop();
    // The name resolved from the next lookup on.
    void setHost(const QString& host) { _host = host; }

signals:
    // A lookup failed while the network counted as available.
    void networkLost();
    // A lookup succeeded after the network was lost.
    void networkRecovered();

private slots:
    // Delivered by name: Qt 6.4 never frees the functor of a lookup whose answer is not delivered
    // (one aborted, or still running at exit).
    void _onLookupResult(const QHostInfo& info);

private:
    void _lookUp();

    QString _host;
    QTimer _timer;
    // The lookups of the current run; those of an earlier run report into nothing.
    QSet<int> _lookups;
    bool _lost = false;
};
