/*
 * Describes a caught failure by rethrowing it inside a local try block, which is how the standard
 * lets code look inside an exception_ptr. Anything not derived from std::exception gets a fixed
 * phrase. The pointer must not be null, since rethrowing a null one is undefined.
 */
#include "core/failure_text.h"

#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

namespace {

QString readableTypeName(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status == 0 && demangled) {
        return QString::fromUtf8(demangled.get());
    }
#endif
    return QString::fromUtf8(type.name());
}

} // namespace

QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QString failureType(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // std::exception is polymorphic, so typeid on the reference gives the thrown type, not the
        // base.
        return readableTypeName(typeid(e));
    } catch (...) {
        return QStringLiteral("unknown type");
    }
}

QString failureWithTrace(const std::exception_ptr& failure) {
    return failureText(failure) + QLatin1Char('\n') + QStringLiteral("thrown as ") +
           failureType(failure);
}

QString currentFailureText() {
    return failureText(std::current_exception());
}
