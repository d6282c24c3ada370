#pragma once

#include "checks/property.h"

#include <QByteArrayView>

#include <vector>

// What must hold for every reader of outside input, whatever the input: it fails the way its rules
// say (a type or format failure, a fallback value, none) or gives a record whose writer output
// reads back to the same record. Each check feeds one input through the entry point that the
// client uses and throws PropertyViolation otherwise. The libFuzzer targets under fuzz/ and the
// replay test of their inputs share these checks.
namespace reader_checks {

// The engine's statistics text and probe replies.
void engineReplies(QByteArrayView input);
// A stored tunnel configuration, its stored form and its engine form.
void tunnelConfig(QByteArrayView input);
// The text of the speed-test history.
void speedTestHistory(QByteArrayView input);
// A control-plane answer body, read by every record reader and by the error-code readers.
void controlPlaneRecords(QByteArrayView input);
// The body of the configuration event stream, cut into chunks chosen by the input's last bytes.
void eventStream(QByteArrayView input);
// The settings store's file.
void settingsFile(QByteArrayView input);
// An answer of the account services (support, announcements, update check, brand) read by each
// of their readers; the same bytes as the stored brand cache; its first lines as colour and
// version texts.
void accountServices(QByteArrayView input);
// The routing policy: the engine's policy status, the personal rules stored on the device (one
// rule per line of the input) and the account's overlay of rules.
void policy(QByteArrayView input);
// What the account keeps between runs, read back at start: the cached configuration with its tag
// and its tunnel servers, the cached account record, the chosen location and the automatic-routing
// preference, each stored as the input's text.
void accountState(QByteArrayView input);

struct Family {
    // Also the name of its folder of inputs (fuzz/corpus/<name>, tests/fixtures/fuzz/<name>).
    const char* name;
    void (*check)(QByteArrayView input);
};

const std::vector<Family>& families();

// Once per process, before the first check: an application object when there is none, and the
// client's folders in a temporary folder with no client log file, so that checks touch nothing of
// the user's; the engine is the stand-in engine of the build.
void prepareProcess();

} // namespace reader_checks
