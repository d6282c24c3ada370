#include "util/failure_words.h"

#include "l10n/app_localizations.h"
#include "services/account/control_plane_errors.h"
#include "services/http/transport_error.h"

QString failureWords(const std::exception_ptr& failure, const AppLocalizations& t) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        return error.toString();
    } catch (const AuthException& error) {
        return error.toString();
    } catch (const AnswerTooLargeError&) {
        return t.errUnexpectedError();
    } catch (const TransportError&) {
        return t.errNetworkError();
    } catch (...) {
        return t.errUnexpectedError();
    }
}
