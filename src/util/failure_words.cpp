/*
 * Picks the user's wording for a failure by its exception type.
 */
#include "util/failure_words.h"

#include "core/async/with_timeout.h"
#include "core/failure_text.h"
#include "l10n/app_localizations.h"
#include "services/http/transport_error.h"

QString failureWords(const std::exception_ptr& failure, const AppLocalizations& t) {
    // The type behind an exception_ptr shows only by rethrowing it; the pointer must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError&) {
        return t.errNetworkError();
    } catch (const TimeoutError&) {
        return t.errNetworkError();
    } catch (...) {
        return failureText(failure);
    }
}
