/*
 * Converts an image to 8-bit grey and collects the text of each valid code ZXing reads in it.
 */
#include "util/qr_image_decoder.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QStringList decodeQrCodes(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels, so grey must outlive the read. The row stride is passed because
    // QImage pads its rows to four bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid()) {
            texts.append(QString::fromStdString(result.text()));
        }
    }
    return texts;
}
