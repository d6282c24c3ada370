#pragma once

#include "toolkit/page.h"

struct ThirdPartyLicense;

// One third-party component's notice and licence text, as it ships them, selectable in a
// fixed-pitch face under the component's name.
class LicenseTextPage : public Page {
    Q_OBJECT

public:
    explicit LicenseTextPage(const ThirdPartyLicense& license, QWidget* parent = nullptr);
};
