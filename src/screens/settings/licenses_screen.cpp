/*
 * Builds a scrolling page with the application's name and version above a card of licence rows.
 * The rows are made once, in the constructor, from the list thirdPartyLicenses() returns, and the
 * same list of widgets feeds both the roving focus and the card. A click asks the navigator above
 * the page to show a new text page for that row's component.
 */
#include "screens/settings/licenses_screen.h"

#include "l10n/app_localizations.h"
#include "screens/settings/license_text_page.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/card_of.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/roving_focus.h"
#include "toolkit/themed_label.h"
#include "toolkit/third_party_licenses.h"

#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Version "1.2" under licence "MIT" reads "1.2 · MIT"; without a version the licence stands alone,
// with no stray separator.
QString licenseLine(const ThirdPartyLicense& license) {
    return license.version.isEmpty() ? license.license
                                     : license.version + u" · "_s + license.license;
}

} // namespace

LicensesScreen::LicensesScreen(QString applicationName, QString version, QWidget* parent)
    : Page(parent)
    , _name(new ThemedLabel(applicationName, TextStyle::headlineSmall))
    , _version(new ThemedLabel(version, TextStyle::bodyMedium))
    , _rows(new RovingFocus(this)) {
    setObjectName(u"LicensesScreen"_s);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"licenses-scroll"_s);
    scroll->setWidgetResizable(true);
    // The scroll area takes no focus itself, so it adds no stop of its own beside the rows.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 32);
    layout->setSpacing(0);

    _name->setObjectName(u"licenses-app-name"_s);
    _name->setTextStyle(TextStyle::headlineSmall, 700);
    _name->setAlignment(Qt::AlignCenter);
    _version->setObjectName(u"licenses-version"_s);
    _version->setColorRole(theme_color::muted);
    _version->setAlignment(Qt::AlignCenter);
    layout->addWidget(_name);
    layout->addSpacing(4);
    layout->addWidget(_version);
    layout->addSpacing(24);

    QList<QWidget*> focusable;
    const QList<ThirdPartyLicense>& licenses = thirdPartyLicenses();
    for (qsizetype index = 0; index < licenses.size(); ++index) {
        const ThirdPartyLicense& license = licenses[index];
        auto* row = new ListRow(license.name);
        row->setObjectName(u"license-%1"_s.arg(index));
        row->setSubtitle(licenseLine(license));
        row->setShowsChevron(true);
        // The component is captured by value, so the click does not depend on the loop's
        // reference. Without a navigator nothing opens.
        connect(row, &QAbstractButton::clicked, this, [this, license] {
            if (Navigator* navigator = Navigator::of(this)) {
                navigator->show(new LicenseTextPage(license));
            }
        });
        focusable.append(row);
    }
    _rows->setColumn(focusable);
    layout->addWidget(cardOf(focusable));
    // The stretch takes the spare height, so a short list stays at the top.
    layout->addStretch(1);
    scroll->setWidget(column);
    setBody(scroll);
    bindTexts(this, [this](const AppLocalizations& t) { setTitle(t.licenses()); });
}
