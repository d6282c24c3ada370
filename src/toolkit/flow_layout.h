#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows from the start edge, wrapping to a new row when the next item does
// not fit; rows run from the right in a right-to-left widget. Its height follows its width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8,
                        int verticalSpacing = 8);
    ~FlowLayout() override;

    int horizontalSpacing() const { return _horizontalSpacing; }
    int verticalSpacing() const { return _verticalSpacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when `apply` is false); returns the height used.
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _horizontalSpacing;
    int _verticalSpacing;
};
