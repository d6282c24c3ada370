#pragma once

#include "platform/settings_store.h"
#include "support/answer_timing.h"

#include <QPromise>
#include <QTimer>

#include <memory>

// Settings kept in memory; every change is one write, settled at once, or on a later turn of the
// event loop when `timing` says so, as the file store's writes are; can be told to fail every
// write from now on.
class MemorySettingsStore final : public SettingsStore {
public:
    explicit MemorySettingsStore(nlohmann::json initial = nlohmann::json::object())
        : SettingsStore(std::move(initial)) {}

    void setFailWrites(bool fail) { _failWrites = fail; }
    int writeCount() const { return _writes; }

    AnswerTiming timing = AnswerTiming::atOnce;

protected:
    SettingsWrite _persist() override {
        ++_writes;
        if (timing == AnswerTiming::atOnce) {
            return SettingsWrite::settled(!_failWrites);
        }
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        // No context: the outcome is told even when the store is gone by then, as a write
        // already handed to the file's thread still ends.
        QTimer::singleShot(0, [promise, persisted = !_failWrites] {
            promise->addResult(persisted);
            promise->finish();
        });
        return SettingsWrite(promise->future());
    }

private:
    bool _failWrites = false;
    int _writes = 0;
};
