// One change of the settings store as the UI thread pays for it, on a store of 5,000 servers
// (about 3 MB), against serialising that store once, measured in one run. The UI thread's time
// is its own CPU time from the set until the write has reached the file (the write's timer, the
// hand-over to the writer thread and the notice of its end included); the writer's work is not.
// The serialisation is what every set cost before writes left the UI thread.
//
//   build/bench/bench_settings_store [servers, default 5000] [rounds, default 15]

#include "platform/settings_store.h"
#include "services/engine/tunnel_config.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Servers as the account issues them: credentials, two strategies per node.
std::vector<TunnelConfig> servers(int count) {
    std::vector<TunnelConfig> list;
    for (int i = 0; i < count; ++i) {
        TunnelConfig::Fields fields;
        fields.server = QStringLiteral("203.0.113.%1:%2").arg(i % 250).arg(20000 + i);
        fields.sni = QStringLiteral("edge-%1.cdn.example.org").arg(i);
        fields.userId = QStringLiteral("u-bench-0123456789abcdef");
        fields.psk = QStringLiteral("c2VjcmV0LXByZS1zaGFyZWQta2V5LW9mLXRoZS1hY2NvdW50");
        const std::string node = "node-" + std::to_string(i);
        fields.strategies =
            std::vector<nlohmann::json>{{{"node_id", node}, {"transport", "tls"}, {"weight", 3}},
                                        {{"node_id", node}, {"transport", "h2"}, {"weight", 1}}};
        list.emplace_back(std::move(fields));
    }
    return list;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Timing {
    double best;
    double median;
};

// `work` returns the milliseconds it counts.
Timing measure(int rounds, const std::function<double()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < rounds; ++i) {
        runs.push_back(work());
    }
    std::sort(runs.begin(), runs.end());
    return {runs.front(), runs[runs.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;

    QTemporaryDir folder;
    JsonFileSettingsStore store(folder.filePath(QStringLiteral("settings.json")));
    const std::string list = TunnelConfig::storedListText(servers(count));
    store.setUtf8String(QStringLiteral("saved_configs"), list);
    store.setInt(QStringLiteral("active_config_index"), 0);
    store.setBool(QStringLiteral("kill_switch"), false);
    store.flush();

    // The same values as one document, as the store wrote them on every set before.
    nlohmann::json document = nlohmann::json::object();
    document["saved_configs"] = list;
    document["active_config_index"] = 0;
    document["kill_switch"] = false;
    size_t bytes = 0;
    const Timing serialise = measure(rounds, [&] {
        const auto start = std::chrono::steady_clock::now();
        bytes = document.dump().size();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    });

    int round = 0;
    const Timing set = measure(rounds, [&] {
        const double start = threadCpuMs();
        const SettingsWrite write = store.setBool(QStringLiteral("kill_switch"), ++round % 2 == 0);
        QFutureWatcher<bool> watcher;
        watcher.setFuture(write.future());
        while (!write.outcome()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return threadCpuMs() - start;
    });

    std::printf("%d servers, %zu bytes of settings, %d rounds, %d file replaces\n", count, bytes,
                rounds, store.replaceCount());
    std::printf("%-40s best %8.3f ms  median %8.3f ms\n", "serialise the store once",
                serialise.best, serialise.median);
    std::printf("%-40s best %8.3f ms  median %8.3f ms  ratio %6.4f\n",
                "one set, UI thread (CPU, until stored)", set.best, set.median,
                set.median / serialise.median);
    return 0;
}
