#pragma once

#include <QImage>
#include <QStringList>

// The texts of the codes found in an image (QR and every other format the reader knows), in the
// order the reader reports them (ZXing). Safe to call from any thread.
QStringList decodeQrCodes(const QImage& image);
