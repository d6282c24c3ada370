#pragma once

#include "toolkit/page.h"

class RovingFocus;
class ThemedLabel;

// The licences of the third-party components built into the client: under the application's name
// and version, one row per component (its version and licence); a row opens the component's
// notice and licence text on a page of its own.
class LicensesScreen : public Page {
    Q_OBJECT

public:
    LicensesScreen(QString applicationName, QString version, QWidget* parent = nullptr);

private:
    ThemedLabel* _name;
    ThemedLabel* _version;
    RovingFocus* _rows;
};
