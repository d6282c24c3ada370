#include "platform/windows_local_auth.h"

#ifdef Q_OS_WIN

#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QWindow>

#include <qcoro/qcorofuture.h>

// unknwn.h before the C++/WinRT headers lets winrt::guid stand in for a REFIID.
#include <unknwn.h>
#include <windows.h>

#include <UserConsentVerifierInterop.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>

#include <memory>

namespace {

namespace wf = winrt::Windows::Foundation;
namespace ui = winrt::Windows::Security::Credentials::UI;

using Verification = wf::IAsyncOperation<ui::UserConsentVerificationResult>;

// Hands the end of a Windows asynchronous operation to a Qt future. The operation completes on a
// system thread; awaiting the future resumes the coroutine on the UI thread. A failed or cancelled
// operation rethrows its error from the await.
template <typename T> QFuture<T> toFuture(const wf::IAsyncOperation<T>& operation) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    operation.Completed([promise](const wf::IAsyncOperation<T>& done, wf::AsyncStatus) {
        try {
            promise->addResult(done.GetResults());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QCoro::Task<ui::UserConsentVerifierAvailability> availability() {
    co_return co_await toFuture(ui::UserConsentVerifier::CheckAvailabilityAsync());
}

// The window the prompt belongs to: the focused one, else any visible top-level window.
HWND promptOwner() {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    return window ? reinterpret_cast<HWND>(window->winId()) : nullptr;
}

Verification requestVerification(const QString& reason) {
    const winrt::hstring message(reason.toStdWString());
    if (HWND owner = promptOwner()) {
        // A desktop window has no CoreWindow: without the interop the prompt may open behind it.
        const auto interop =
            winrt::get_activation_factory<ui::UserConsentVerifier, IUserConsentVerifierInterop>();
        Verification operation;
        winrt::check_hresult(interop->RequestVerificationForWindowAsync(
            owner, static_cast<HSTRING>(winrt::get_abi(message)), winrt::guid_of<Verification>(),
            winrt::put_abi(operation)));
        return operation;
    }
    return ui::UserConsentVerifier::RequestVerificationAsync(message);
}

} // namespace

QCoro::Task<bool> WindowsLocalAuth::isDeviceSupported() {
    // Any answer but "no device" means the hardware is there, even if not set up or disabled.
    co_return co_await availability() != ui::UserConsentVerifierAvailability::DeviceNotPresent;
}

QCoro::Task<bool> WindowsLocalAuth::canCheckBiometrics() {
    co_return co_await availability() == ui::UserConsentVerifierAvailability::Available;
}

QCoro::Task<bool> WindowsLocalAuth::hasEnrolledBiometrics() {
    co_return co_await availability() == ui::UserConsentVerifierAvailability::Available;
}

QCoro::Task<bool> WindowsLocalAuth::authenticate(QString reason) {
    const ui::UserConsentVerificationResult result = co_await toFuture(requestVerification(reason));
    co_return result == ui::UserConsentVerificationResult::Verified;
}

#endif
