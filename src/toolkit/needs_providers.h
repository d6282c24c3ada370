#pragma once

class Providers;
class QWidget;

// A view that takes its state objects from whoever places it, rather than looking them up in its
// first show: the navigator for every page, dialog and sheet it pushes (after the route is in the
// window, before it is first shown), the authentication gate for the screens it shows, the main
// screen for its tabs. `attach` runs once, however often a host hands the container; views that
// a screen builds itself get their objects through their constructors from the screen.
//
//     class DevicesScreen : public Page, public NeedsProviders {
//         void attach(Providers& providers) override {
//             _account = &providers.get<AccountProvider>();
//             connect(_account, &AccountProvider::changed, this, &DevicesScreen::refresh);
//         }
//     };
class NeedsProviders {
public:
    // Hands the view the container: the first call runs `attach`, later ones do nothing.
    void attachProviders(Providers& providers);

protected:
    NeedsProviders() = default;
    ~NeedsProviders() = default;
    NeedsProviders(const NeedsProviders&) = delete;
    NeedsProviders& operator=(const NeedsProviders&) = delete;

    virtual void attach(Providers& providers) = 0;

private:
    bool _attached = false;
};

// What a host calls for a view it places: hands `view` the container when the view is a
// NeedsProviders, and does nothing otherwise.
void attachProviders(QWidget* view, Providers& providers);
