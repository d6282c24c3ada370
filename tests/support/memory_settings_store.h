#pragma once

#include "platform/settings_store.h"

// Settings kept in memory; every change is one write, settled at once; can be told to fail every
// write from now on.
class MemorySettingsStore final : public SettingsStore {
public:
    explicit MemorySettingsStore(nlohmann::json initial = nlohmann::json::object())
        : SettingsStore(std::move(initial)) {}

    void setFailWrites(bool fail) { _failWrites = fail; }
    int writeCount() const { return _writes; }

protected:
    SettingsWrite _persist() override {
        ++_writes;
        return SettingsWrite::settled(!_failWrites);
    }

private:
    bool _failWrites = false;
    int _writes = 0;
};
