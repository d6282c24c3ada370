#pragma once

#include "toolkit/needs_providers.h"

#include <QPointer>
#include <QWidget>

class AppLocalizations;
class QVBoxLayout;
class SegmentedButton;
class ThemedLabel;

// The Routes tab: where the tunnel exits (the locations view) and what it does with traffic (the
// policies view), one at a time behind a two-way segment switch. The switch stands between the
// title and the view in the wide layout and at the bottom of the screen in the narrow one; only
// the current view exists, so switching drops the other one's state. The views are made with the
// state objects the main screen hands this tab.
class RoutesScreen : public QWidget, public NeedsProviders {
    Q_OBJECT

public:
    enum Segment { locationsSegment = 0, policiesSegment = 1 };

    explicit RoutesScreen(int initialSegment = locationsSegment, QWidget* parent = nullptr);

    int segment() const { return _segment; }
    void setSegment(int segment);
    // The view of the current segment; none before the screen was handed its state objects.
    QWidget* currentView() const { return _view; }
    SegmentedButton* segments() const { return _segments; }

protected:
    void attach(Providers& providers) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _buildView();
    void _arrange();
    // Tab goes as the screen is read: the switch before the view in the wide layout, after it in
    // the narrow one, whenever the widgets were made.
    void _orderTabStops();
    void _retranslate(const AppLocalizations& t);

    int _segment;
    Providers* _providers = nullptr;
    bool _wide = false;
    bool _arranged = false;
    ThemedLabel* _title;
    SegmentedButton* _segments;
    QWidget* _segmentBox;
    QVBoxLayout* _column;
    QPointer<QWidget> _view;
};
