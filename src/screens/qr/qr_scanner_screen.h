#pragma once

#include "toolkit/page.h"
#include "util/qr_links.h"

#include <QImage>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class AppLocalizations;
class IconButton;
class QStackedWidget;
class QrFrameSource;
class ScannerPreview;
class StatusView;

// The camera page that returns the first scanned code its mode accepts, exactly as scanned.
// Opened with push<QString>; none when the user leaves it. Pictures are decoded off the UI
// thread, one at a time: pictures that arrive while one is being decoded are shown but not
// decoded. Codes the mode does not take are passed over silently and scanning goes on; the page
// closes once, however many pictures show the accepted code.
class QrScannerScreen : public Page {
    Q_OBJECT

public:
    // With the machine's camera.
    explicit QrScannerScreen(QrScanMode mode, QWidget* parent = nullptr);
    // With a picture source of the caller's (tests feed still images).
    QrScannerScreen(QrScanMode mode, std::unique_ptr<QrFrameSource> source,
                    QWidget* parent = nullptr);
    ~QrScannerScreen() override;

    QrScanMode mode() const { return _mode; }
    bool showsNoCamera() const;
    bool isDone() const { return _done; }
    // Pictures decoded so far (a picture that came in while busy is not counted).
    int decodedFrames() const { return _decodedFrames; }

    // One report of decoded code texts, in the reader's order.
    void _onCodes(const QStringList& codes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _onFrame(const QImage& image);
    QCoro::Task<> _decode(QImage image);
    void _refresh();
    void _applyTexts(const AppLocalizations& t);

    QrScanMode _mode;
    std::unique_ptr<QrFrameSource> _source;
    QStackedWidget* _stack;
    ScannerPreview* _preview;
    StatusView* _noCamera;
    IconButton* _torch;
    IconButton* _switch;
    bool _started = false;
    bool _decoding = false;
    bool _done = false;
    int _decodedFrames = 0;
};
