#pragma once

#include "platform/url_opener.h"

// The system's default handlers, through QDesktopServices.
class DesktopUrlOpener final : public UrlOpener {
public:
    explicit DesktopUrlOpener(QStringList ownSchemes = kOwnSchemes);

    bool open(const QUrl& url) override;

private:
    QStringList _ownSchemes;
};
