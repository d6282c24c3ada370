#pragma once

#include "toolkit/icon.h"
#include "toolkit/theme_color.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;
class QVariantAnimation;

// A filled, outlined text field with a floating label: the label rests inside the field at the
// start and floats onto the top border while the field has focus or text. Helper text or an
// error text shows under it; an error colours the border and label. The editing itself is a
// QLineEdit (selection, clipboard, undo, input methods), reachable through lineEdit(); it is
// never recreated, so typed text survives theme and language changes.
class TextField : public QWidget {
    Q_OBJECT

public:
    // Rewrites the whole text after every edit, typed, pasted or committed by an input method
    // (keep digits, upper-case, group). Applied before the length limit.
    using Filter = std::function<QString(const QString&)>;

    explicit TextField(const QString& label = {}, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setText(const QString& text);

    QString label() const { return _label; }
    void setLabel(const QString& label);
    // Shown inside the field while the label floats and the field is empty.
    void setHint(const QString& hint);
    void setHelperText(const QString& text);
    QString helperText() const { return _helper; }
    // An empty text clears the error.
    void setErrorText(const QString& text);
    QString errorText() const { return _error; }
    bool hasError() const { return !_error.isEmpty(); }

    // The editor's font in place of the theme's body text (a large code field); none goes back to
    // the theme's.
    void setEditorFont(std::optional<QFont> font);

    // The colour inside the box in place of the theme's field fill (a field on a card of the
    // same colour); none goes back to the theme's.
    void setFillRole(std::optional<ThemeColor> role);

    // Outlined: the resting border in the muted colour, which stands out at least 3:1 from a card
    // in both themes, where the quiet default all but vanishes on a card of the field's own fill.
    void setOutlined(bool outlined);
    bool isOutlined() const { return _outlined; }

    void setLeadingIcon(const std::optional<Icon>& icon);
    // At the end inside the field; the field takes ownership and replaces an earlier one.
    void setTrailingWidget(QWidget* widget);
    QWidget* trailingWidget() const { return _trailing; }

    // Hides the text and adds an eye button at the end that shows it; the button's tool tip
    // says what a click does.
    void setPasswordMode(bool password, const QString& showTooltip = {},
                         const QString& hideTooltip = {});
    bool isPasswordVisible() const { return _edit->echoMode() == QLineEdit::Normal; }
    void setPasswordVisible(bool visible);

    // Characters at most, counted after the filter; 0 for no limit.
    void setMaxLength(int length);
    void setFilter(Filter filter);

    bool isLabelFloating() const;
    // The label and the error or helper text as they are drawn now: cut with an ellipsis where
    // the field is too narrow for them.
    QString shownLabel() const;
    QString shownSupportText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Geometry that tests sample.
    static constexpr int kLabelTop = 8;
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 14;
    static constexpr qreal kRadius = 12;
    static constexpr qreal kFocusedBorder = 1.5;
    QRect boxRect() const;
    // Where the error or helper text is drawn: as tall as its line in the faces that draw it.
    QRect supportRect() const;

signals:
    void textChanged(const QString& text);
    void textEdited(const QString& text);
    void returnPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyTheme();
    void _updateFloat();
    // A field without a label is announced by its hint.
    void _updateAccessibleName();
    void _layoutChildren();
    void _updatePasswordButton();
    void _installValidator();
    int _boxHeight() const;
    QFont _labelFont() const;
    qreal _labelWidth() const;
    int _textStart() const;
    int _textEnd() const;

    QLineEdit* _edit;
    QVariantAnimation* _float;
    qreal _floatProgress = 0;
    QString _label;
    QString _hint;
    QString _helper;
    QString _error;
    std::optional<Icon> _leadingIcon;
    std::optional<QFont> _editorFont;
    std::optional<ThemeColor> _fillRole;
    QWidget* _trailing = nullptr;
    QToolButton* _eye = nullptr;
    QString _showTooltip;
    QString _hideTooltip;
    Filter _filter;
    int _maxLength = 0;
    bool _outlined = false;
};
