#include "screens/placeholder_screen.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/navigator.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& className, QWidget* parent)
    : QWidget(parent) {
    setObjectName(className);
    _layout = new QVBoxLayout(this);
    auto* label = new QLabel(className, this);
    label->setObjectName(QStringLiteral("placeholder-name"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(TavrikTheme::of(this).font(TextStyle::titleMedium));
    _layout->addWidget(label);
}

QPushButton* PlaceholderScreen::addLink(const QString& objectName,
                                        std::function<QString(const AppLocalizations&)> label,
                                        std::function<Route*()> page) {
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setProperty("variant", QStringLiteral("outlined"));
    connect(button, &QPushButton::clicked, this, [this, page = std::move(page)] {
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->show(page());
        }
    });
    _layout->addWidget(button, 0, Qt::AlignHCenter | Qt::AlignTop);
    _links.append({button, std::move(label)});
    _applyTexts();
    return button;
}

void PlaceholderScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _applyTexts();
}

void PlaceholderScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        _applyTexts();
    }
    QWidget::changeEvent(event);
}

void PlaceholderScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    for (const Link& link : _links) {
        const QString text = link.label(*t);
        link.button->setText(text);
        link.button->setAccessibleName(text);
    }
}
