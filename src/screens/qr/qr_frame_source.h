#pragma once

#include <QImage>
#include <QObject>

// Where a QR scanner's pictures come from: the camera in the application, still images in tests.
// A source reports every picture through `frame`; the scanner shows it and decodes what it can.
class QrFrameSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A camera is there and has not failed; without one the scanner shows its no-camera view.
    virtual bool isAvailable() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    // The torch and the switch to another camera, where the device has them.
    virtual bool hasTorch() const { return false; }
    virtual bool torchOn() const { return false; }
    virtual void setTorch(bool /*on*/) {}
    virtual bool canSwitchCamera() const { return false; }
    virtual void switchCamera() {}

signals:
    void frame(const QImage& image);
    // Availability, the torch or the cameras on offer changed.
    void stateChanged();
};
