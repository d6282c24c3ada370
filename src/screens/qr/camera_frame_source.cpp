/*
 * Runs one camera at a time through a Qt capture session and passes its valid pictures on as
 * QImage. start and stop record the wish in _wanted; _open, which replaces the camera, starts the
 * new one if that wish stands, so scanning goes on after a switch or a replugging. An error sets
 * _failed, which makes the source unavailable until _open runs again. Camera and torch changes are
 * announced through stateChanged.
 */
#include "screens/qr/camera_frame_source.h"

#include "core/tagged_log.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog scannerLog{u"[qr_scanner] "_s};

// Falls back from a back camera to the system's default, then to the first one listed if there is
// no default. With no camera at all the result is a null device, which _open accepts.
QCameraDevice preferredCamera() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice& device : inputs) {
        if (device.position() == QCameraDevice::BackFace) {
            return device;
        }
    }
    const QCameraDevice fallback = QMediaDevices::defaultVideoInput();
    return fallback.isNull() && !inputs.isEmpty() ? inputs.first() : fallback;
}

} // namespace

CameraFrameSource::CameraFrameSource(QObject* parent)
    : QrFrameSource(parent)
    , _devices(new QMediaDevices(this))
    , _session(std::make_unique<QMediaCaptureSession>())
    , _sink(std::make_unique<QVideoSink>()) {
    _session->setVideoSink(_sink.get());
    connect(_sink.get(), &QVideoSink::videoFrameChanged, this, &CameraFrameSource::_onFrame);
    connect(_devices, &QMediaDevices::videoInputsChanged, this,
            &CameraFrameSource::_onInputsChanged);
    _open(preferredCamera());
}

CameraFrameSource::~CameraFrameSource() {
    // The camera is released before the session that holds it.
    _session->setCamera(nullptr);
    _camera.reset();
}

bool CameraFrameSource::isAvailable() const {
    return _camera && !_failed;
}

// Without a camera only the wish is kept, and _open acts on it once one is plugged in.
void CameraFrameSource::start() {
    _wanted = true;
    if (_camera) {
        _camera->start();
    }
}

void CameraFrameSource::stop() {
    _wanted = false;
    if (_camera) {
        _camera->stop();
    }
}

bool CameraFrameSource::hasTorch() const {
    return isAvailable() && _camera->isTorchModeSupported(QCamera::TorchOn);
}

bool CameraFrameSource::torchOn() const {
    return _camera && _camera->torchMode() == QCamera::TorchOn;
}

void CameraFrameSource::setTorch(bool on) {
    if (hasTorch()) {
        _camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
        emit stateChanged();
    }
}

bool CameraFrameSource::canSwitchCamera() const {
    return QMediaDevices::videoInputs().size() > 1;
}

void CameraFrameSource::switchCamera() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (inputs.size() < 2) {
        return;
    }
    // With three cameras, index 2 leads to (2 + 1) % 3 = 0. A device no longer listed has index
    // -1, which leads to the first.
    const qsizetype current = inputs.indexOf(_device);
    _open(inputs.at((current + 1) % inputs.size()));
}

void CameraFrameSource::_open(const QCameraDevice& device) {
    // The session only borrows the camera, so it must let go before the camera is destroyed.
    _session->setCamera(nullptr);
    _camera.reset();
    _device = device;
    _failed = false;
    if (!device.isNull()) {
        _camera = std::make_unique<QCamera>(device);
        connect(_camera.get(), &QCamera::errorOccurred, this,
                [this](QCamera::Error, const QString& text) {
                    scannerLog.line(u"camera failed: %1"_s.arg(text));
                    _failed = true;
                    emit stateChanged();
                });
        _session->setCamera(_camera.get());
        if (_wanted) {
            _camera->start();
        }
    }
    // Sent for a null device too, so that listeners learn that no camera is left.
    emit stateChanged();
}

void CameraFrameSource::_onInputsChanged() {
    // Keep the camera in use while it is still there; otherwise take the preferred one.
    if (!_device.isNull() && QMediaDevices::videoInputs().contains(_device) && !_failed) {
        // The camera stays, but the number of inputs, and with it canSwitchCamera, may have
        // changed.
        emit stateChanged();
        return;
    }
    _open(preferredCamera());
}

void CameraFrameSource::_onFrame(const QVideoFrame& videoFrame) {
    if (!videoFrame.isValid()) {
        return;
    }
    const QImage image = videoFrame.toImage();
    if (!image.isNull()) {
        emit frame(image);
    }
}
