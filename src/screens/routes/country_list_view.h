#pragma once

#include "screens/routes/location_list_model.h"
#include "toolkit/painted_list.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class QPainter;
class TavrikTheme;

// The country cards of the locations view, drawn from a LocationListModel: per country a card
// with its flag, name, code, score dot and best latency, the entry-only badge of the home country,
// a check mark when it is chosen and an expand button; an expanded card holds one row per server
// (score dot, name, city and jurisdiction, latency, check mark). A chosen card has a green outline
// and tint; a card the automatic choice may not use is drawn at 0.55 opacity unless chosen.
//
// It is one PaintedList, so thousands of servers cost only the rows in view. Besides the list's
// keys, Right opens a card and Left closes it (swapped in right to left; Left on a server row
// closes its card). A tap or Enter on a header picks the country (not the home country's), on the
// expand button opens or closes the card, on a server row picks the server.
class CountryListView : public PaintedList {
    Q_OBJECT

public:
    enum Part { headerPart = 0, expandPart = 1 };

    static constexpr int kHeaderHeight = 72;
    static constexpr int kServerHeight = 52;
    static constexpr int kCardGap = 10;
    static constexpr int kCardBottomPadding = 6;
    static constexpr qreal kCardRadius = 14;
    static constexpr qreal kDimmedOpacity = 0.55;
    static constexpr int kExpandButtonSize = 36;

    // `model` must outlive the view.
    explicit CountryListView(LocationListModel& model, QWidget* parent = nullptr);

    LocationListModel& model() const { return _model; }

    // The expand button of a header row, or an empty rectangle when the card cannot expand.
    QRect expandButtonRect(int row) const;

    // Painters shared with the filter card and the tests: the score dot's colour and the ping
    // chip's colour and text (the muted colour for a failed probe).
    static QColor scoreColor(qint64 score);
    // What the score dot's colour means, for screen readers.
    static QString scoreText(qint64 score, const AppLocalizations& l10n);
    static QColor pingColor(int ms, const TavrikTheme& theme);
    static QString pingText(int ms, const AppLocalizations& l10n);

signals:
    void countryPicked(int country);
    void serverPicked(int country, int server);

protected:
    int measureRowCount() const override { return _model.rowCount(); }
    int measureRowHeight(int row) const override;
    void paintRow(QPainter& painter, int row, const QRect& rect) const override;
    QString rowText(int row) const override;
    QString rowDescription(int row) const override;
    QAccessible::State rowState(int row) const override;
    void setRowExpanded(int row, bool expanded) override;
    int partAt(int row, const QPoint& pos) const override;
    void activate(int row, int part) override;
    bool rowKeyPress(int row, QKeyEvent* event) override;

private:
    void _onRowsChanged();
    // Makes the flags of the countries not yet cached on a worker, a few at a time from the top,
    // so that scrolling finds them made: some flags take tens of milliseconds to draw.
    void _readyFlags();
    static QCoro::Task<> _readyFlagsOffThread(QPointer<CountryListView> self);
    void _paintCard(QPainter& painter, int row, const QRect& rect) const;
    void _paintHeader(QPainter& painter, int row, const QRect& rect,
                      const LocationListModel::Country& country) const;
    void _paintServer(QPainter& painter, const QRect& rect, const LocationListModel::Row& at) const;
    // `box` laid out left to right, placed for the widget's direction.
    QRect _visual(const QRect& row, const QRect& box) const;
    // Text from the start edge, centred upright.
    Qt::Alignment _align() const;

    LocationListModel& _model;
    // The current row as a place in the model, so it survives rows coming and going above it.
    LocationListModel::Row _currentPlace;
    bool _readyingFlags = false;
    // The countries changed while their flags were being made.
    bool _flagsAgain = false;
};
