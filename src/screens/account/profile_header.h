#pragma once

#include "toolkit/card.h"

class ElidedLabel;
class ThemedLabel;

// Who is signed in, at the top of the account tab: a round avatar, the name line (cut with an
// ellipsis), and the plan in a small chip beside the device count.
class ProfileHeader : public Card {
    Q_OBJECT

public:
    explicit ProfileHeader(QWidget* parent = nullptr);

    void set(const QString& name, const QString& plan, const QString& devices);

private:
    ElidedLabel* _name;
    ThemedLabel* _plan;
    ThemedLabel* _devices;
};
