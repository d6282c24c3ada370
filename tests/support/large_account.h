#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

class DemoWorld;
class StandInEngine;

// An account of thousands of servers on the demo world's control plane: `countries` countries of
// `perCountry` servers each (five cities per country), one node per server in the configuration,
// two transport strategies per node. The configuration and the location tree are served from
// texts made once per revision, so the control plane, which shares the window's thread in tests,
// answers thousands of nodes in the time of a copy; the configuration honours If-None-Match.
// The stand-in engine answers each node's probe at once with a latency of its own (10 to 309 ms),
// so no node needs a listener.
class LargeAccount {
public:
    LargeAccount(DemoWorld& world, StandInEngine& engine, int countries = 200, int perCountry = 25);

    int countryCount() const { return _countries; }
    int serverCount() const { return int(_nodes.size()); }

    // Moves `count` nodes (spread over the countries) to new addresses: the next configuration
    // and location tree name them, under a new tag. Their probes answer like the others'.
    void moveNodes(int count);

    // What the control plane answers now.
    const QByteArray& configText() const { return _configText; }
    const QByteArray& locationsText() const { return _locationsText; }
    QStringList hosts() const;
    // The account's tunnel key from now on (an ordinary one of 24 characters at first).
    void setTunnelKey(QByteArray key);
    // The revision of the configuration, starting at 1; each move adds one.
    int revision() const { return _revision; }

    // How long the configuration and the location tree take to answer (none by default): a test
    // can let a step end before what it asked for comes in.
    std::chrono::milliseconds answerDelay{0};

private:
    struct Node {
        QString id;
        QString country;
        QString city;
        QString host;
        int score;
    };

    void _makeTexts();
    void _scriptProbe(const Node& node, int index);

    DemoWorld& _world;
    StandInEngine& _engine;
    int _countries;
    std::vector<Node> _nodes;
    int _revision = 1;
    int _moved = 0;
    QByteArray _tunnelKey = "bGFyZ2UtYWNjb3VudC1wc2s=";
    QByteArray _configText;
    QByteArray _locationsText;
};
