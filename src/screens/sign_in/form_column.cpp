/*
 * Lays a form out as one centred column inside a scroll area. FormColumn builds the column and
 * hands it to a holder widget, which has no layout of its own and sets the column's geometry by
 * hand. It does so on every resize, and again whenever a change in the rows sends up a layout
 * request.
 */
#include "screens/sign_in/form_column.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

// Holds the column: as wide as the window allows up to the column's limit, centred across, and
// centred top to bottom when the window is taller than the column.
class FormColumnHolder : public QWidget {
public:
    FormColumnHolder(QWidget* content, int maxWidth)
        : _content(content)
        , _maxWidth(maxWidth) {
        content->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _contentHeight(_columnWidth(width)); }
    QSize sizeHint() const override {
        const int width = std::min(_maxWidth, _content->sizeHint().width());
        return {width, _contentHeight(width)};
    }
    QSize minimumSizeHint() const override { return {_content->minimumSizeHint().width(), 0}; }

    void place() {
        const int width = _columnWidth(this->width());
        const int height = _contentHeight(width);
        // A column taller than the holder starts at 0, so its first rows are not pushed above the
        // top edge. With a holder 800 wide and a column of 528, the left edge is at 136.
        _content->setGeometry((this->width() - width) / 2,
                              std::max(0, (this->height() - height) / 2), width, height);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // Qt posts this when the content's size needs change. With no layout here to act on it,
        // the holder must pass the news up and place the column again itself.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

private:
    // The content's minimum width wins over both the window and the limit, so rows are not
    // squeezed below what they need.
    int _columnWidth(int available) const {
        return std::max(_content->minimumSizeHint().width(), std::min(_maxWidth, available));
    }
    // Wrapped text grows taller as the column narrows, so the height is asked for at the real
    // width where the content can tell.
    int _contentHeight(int width) const {
        return _content->hasHeightForWidth() ? _content->heightForWidth(width)
                                             : _content->sizeHint().height();
    }

    QWidget* _content;
    int _maxWidth;
};

FormColumn::FormColumn(int maxWidth, int margin, QWidget* parent)
    : QScrollArea(parent)
    , _content(new QWidget)
    , _column(new QVBoxLayout(_content)) {
    setObjectName(QStringLiteral("form-column"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content->setObjectName(QStringLiteral("form-column-content"));
    _column->setContentsMargins(margin, margin, margin, margin);
    _column->setSpacing(0);
    // The margins lie inside the content, so the limit is widened by both: 480 with margins of 24
    // gives 528, leaving 480 for the rows.
    setWidget(new FormColumnHolder(_content, maxWidth + 2 * margin));
}
