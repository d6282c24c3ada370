#pragma once

#include "screens/qr/qr_frame_source.h"

#include <QCameraDevice>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QMediaDevices;
class QVideoFrame;
class QVideoSink;

// The machine's camera as a scanner's picture source (Qt Multimedia): the back camera when there
// is one, else the system's default, switching through the others on request. It follows cameras
// being plugged in and out, and a camera that fails counts as none.
class CameraFrameSource : public QrFrameSource {
    Q_OBJECT

public:
    explicit CameraFrameSource(QObject* parent = nullptr);
    ~CameraFrameSource() override;

    bool isAvailable() const override;
    void start() override;
    void stop() override;
    bool hasTorch() const override;
    bool torchOn() const override;
    void setTorch(bool on) override;
    bool canSwitchCamera() const override;
    void switchCamera() override;

private:
    void _open(const QCameraDevice& device);
    void _onInputsChanged();
    void _onFrame(const QVideoFrame& videoFrame);

    QMediaDevices* _devices;
    std::unique_ptr<QMediaCaptureSession> _session;
    std::unique_ptr<QVideoSink> _sink;
    std::unique_ptr<QCamera> _camera;
    QCameraDevice _device;
    bool _wanted = false;
    bool _failed = false;
};
