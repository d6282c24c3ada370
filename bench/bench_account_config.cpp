// The account configuration's way to the tunnel for a configuration of many nodes: the binder's
// conversion (`_toTunnelConfigs`, which counts what the list will take as it goes) and change
// key, the stored text of the list (the older form built from each record's stored form, and the
// form the tunnel writes, with what the servers share once), and the tunnel's
// `syncManagedConfigs` (the first hand-over into an empty list, and a repeat of the same list),
// each against parsing the same JSON text alone, measured in one run. Settings are kept in
// memory, so storage costs only the building of the stored form.
//
//   build/bench/bench_account_config [nodes, default 5000] [rounds, default 15]

#include "core/json_read.h"
#include "services/account/account_config_binder.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/tunnel_fixture.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// A configuration as the control plane writes it: credentials, `nodes` nodes on loopback ports
// (a probe of them is refused at once), two strategies per node and a bootstrap block.
QByteArray configText(int nodes) {
    nlohmann::ordered_json config;
    config["issued_at"] = "2026-03-01T00:00:00Z";
    config["expires_at"] = "2026-03-02T00:00:00Z";
    config["tunnel"] = {{"user_id", "u-bench"}, {"psk", "c2VjcmV0LXByZS1zaGFyZWQta2V5"}};
    nlohmann::ordered_json nodeList = nlohmann::ordered_json::array();
    nlohmann::ordered_json strategies = nlohmann::ordered_json::array();
    for (int i = 0; i < nodes; ++i) {
        const std::string id = "node-" + std::to_string(i);
        nodeList.push_back({{"id", id},
                            {"host", "127.0.0.1:" + std::to_string(20000 + i)},
                            {"address", "127.0.0.1"},
                            {"hostname", "edge-" + std::to_string(i) + ".cdn.example.org"},
                            {"country", "de"},
                            {"city", "Frankfurt"}});
        strategies.push_back({{"node_id", id}, {"transport", "tls"}, {"weight", 3}});
        strategies.push_back(
            {{"node_id", id}, {"transport", "h2"}, {"weight", 1}, {"padding", true}});
    }
    config["nodes"] = std::move(nodeList);
    config["strategies"] = std::move(strategies);
    config["bootstrap"] = {{"resolvers", {"9.9.9.9:53", "1.1.1.1:53"}}, {"epoch", 42}};
    config["policy_overlay"] = nlohmann::ordered_json::array();
    return json_read::toText(config);
}

// The fastest and the median of `rounds` runs of `work`, in milliseconds.
struct Timing {
    double best;
    double median;
};

Timing measure(int rounds, const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        runs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(runs.begin(), runs.end());
    return {runs.front(), runs[runs.size() / 2]};
}

void report(const char* what, Timing timing, Timing parse) {
    std::printf("%-34s best %9.2f ms  median %9.2f ms  ratio to parse %6.2f\n", what, timing.best,
                timing.median, timing.median / parse.median);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;

    const QByteArray text = configText(nodes);
    const nlohmann::ordered_json config = json_read::parseOrdered(text);
    const std::vector<TunnelConfig> list = AccountConfigBinder::_toTunnelConfigs(config);
    if (static_cast<int>(list.size()) != nodes) {
        std::fprintf(stderr, "conversion gave %zu configurations\n", list.size());
        return 1;
    }

    size_t sink = 0;
    const Timing parse = measure(rounds, [&] { sink += json_read::parseOrdered(text).size(); });
    const Timing convert =
        measure(rounds, [&] { sink += AccountConfigBinder::_toTunnelConfigs(config).size(); });
    const Timing key =
        measure(rounds, [&] { sink += AccountConfigBinder::_etagFor(config).size(); });

    const Timing viaForms = measure(rounds, [&] {
        nlohmann::ordered_json forms = nlohmann::ordered_json::array();
        for (const TunnelConfig& config : list) {
            forms.push_back(config.toMap());
        }
        sink += static_cast<size_t>(json_read::toText(forms).size());
    });
    const Timing shared =
        measure(rounds, [&] { sink += static_cast<size_t>(TunnelConfig::listText(list).size()); });

    TunnelFixture fixture;
    fixture.load();
    const Timing firstSync = measure(rounds, [&] {
        fixture.provider().resetAccountState();
        fixture.provider().syncManagedConfigs(list);
    });
    const Timing sameSync = measure(rounds, [&] { fixture.provider().syncManagedConfigs(list); });
    sink += fixture.provider().configs().size();

    std::printf("%d nodes, %lld bytes of JSON, %d rounds (%zu)\n", nodes,
                static_cast<long long>(text.size()), rounds, sink % 10);
    std::printf("stored list: %lld bytes\n",
                static_cast<long long>(TunnelConfig::listText(list).size()));
    std::printf("%-34s best %9.2f ms  median %9.2f ms\n", "parse JSON alone", parse.best,
                parse.median);
    report("_toTunnelConfigs", convert, parse);
    report("_etagFor", key, parse);
    report("older stored text, toMap + toText", viaForms, parse);
    report("stored list text", shared, parse);
    report("reset + syncManagedConfigs (empty)", firstSync, parse);
    report("syncManagedConfigs (same list)", sameSync, parse);
    report(
        "conversion + key + first sync",
        {convert.best + key.best + firstSync.best, convert.median + key.median + firstSync.median},
        parse);
    fixture.provider().dispose();
    return 0;
}
