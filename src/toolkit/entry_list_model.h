#pragma once

#include "toolkit/icon.h"
#include "toolkit/theme_color.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppLocalizations;

// What one entry of an EntryListView shows, made when the row is painted or read aloud.
struct EntryLook {
    // At the row's start: an icon in `iconColor`, or, when `badge` is not empty, the badge's
    // text in a round badge (a ticket's "#1042").
    std::optional<Icon> icon;
    ThemeColor iconColor = theme_color::primary;
    QString badge;
    QString title;
    // Muted lines under the title, each on one line cut with an ellipsis. The line at
    // `joinedLine`, parts joined by a separator, reads in the window's direction.
    QStringList lines;
    qsizetype joinedLine = -1;
    // A small filled label under the title (a ticket's status).
    QString chip;
    ThemeColor chipColor = theme_color::primary;
    // A short text at the end, before the action (how long ago, a reward), with an optional
    // icon in front of it.
    QString trailing;
    std::optional<Icon> trailingIcon;
    ThemeColor trailingColor = theme_color::muted;
    // The end button's tool tip and the name a screen reader gives it ("Remove Pixel 8").
    QString actionTip;
    QString actionName;
};

// How tall a row is: what it holds, not its texts, so a long list is measured without making
// any of them.
struct EntryShape {
    int titleLines = 1;
    int lines = 0;
    bool chip = false;
    bool badge = false;
};

// The rows of an EntryListView. A row's texts are asked for only when it is painted or read, in
// the language in force then, so a change of language or of the clock costs the rows in view.
class EntryListModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int count() const = 0;
    virtual EntryShape shape(int row) const = 0;
    // The title alone, which typed letters search.
    virtual QString title(int row, const AppLocalizations& t) const = 0;
    virtual EntryLook look(int row, const AppLocalizations& t) const = 0;

signals:
    // Rows came, went or changed their shape.
    void rowsReset();
    // The texts of rows `first` to `last` changed; their shapes did not.
    void rowsChanged(int first, int last);
};

// An EntryListModel over a list of records, their looks given by functions.
template <typename Record> class RecordListModel : public EntryListModel {
public:
    using ShapeOf = std::function<EntryShape(const Record&)>;
    using TitleOf = std::function<QString(const Record&, const AppLocalizations&)>;
    using LookOf = std::function<EntryLook(const Record&, const AppLocalizations&)>;

    RecordListModel(ShapeOf shape, TitleOf title, LookOf look, QObject* parent = nullptr)
        : EntryListModel(parent)
        , _shape(std::move(shape))
        , _title(std::move(title))
        , _look(std::move(look)) {}

    const QList<Record>& records() const { return _records; }
    // Takes `records`; the list it had before is handed back, for its owner to let go of where
    // freeing it costs the window nothing.
    QList<Record> setRecords(QList<Record> records) {
        std::swap(_records, records);
        emit rowsReset();
        return records;
    }

    int count() const override { return int(_records.size()); }
    EntryShape shape(int row) const override { return _shape(_records[row]); }
    QString title(int row, const AppLocalizations& t) const override {
        return _title(_records[row], t);
    }
    EntryLook look(int row, const AppLocalizations& t) const override {
        return _look(_records[row], t);
    }

private:
    ShapeOf _shape;
    TitleOf _title;
    LookOf _look;
    QList<Record> _records;
};
