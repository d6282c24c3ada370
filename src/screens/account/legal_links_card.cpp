/*
 * Builds a column of link rows and opens what they lead to. One table gives the page rows, their
 * order and their titles, and refresh() rewrites all that depends on the brand or the language;
 * both providers' changes and the text binding lead to it. A click reads the brand anew rather
 * than what the row shows, and mail and pages both end in _open(), which drops a URL it cannot
 * use.
 */
#include "screens/account/legal_links_card.h"

#include "l10n/app_localizations.h"
#include "platform/url_opener.h"
#include "services/account/account_provider.h"
#include "services/brand/brand_provider.h"
#include "toolkit/bindings.h"
#include "toolkit/divider.h"
#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/providers.h"

#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kOpenIconSize = 18;

struct LegalPage {
    const char* key;
    QString (AppLocalizations::*title)() const;
    const char* icon;
};

// The position in this table ties a row in _pages to its title, so rows must be made in this
// order. The key goes into the row's object name and into the brand's legalUrl(), so changing one
// changes both.
const LegalPage kLegalPages[] = {
    {"terms", &AppLocalizations::legalTerms, "gavel"},
    {"privacy", &AppLocalizations::legalPrivacy, "privacy_tip"},
    {"no_logs", &AppLocalizations::legalNoLogs, "visibility_off"},
    {"refund", &AppLocalizations::legalRefund, "currency_exchange"},
};

ListRow* linkRow(const QString& objectName, const Icon& icon) {
    auto* row = new ListRow;
    row->setObjectName(objectName);
    row->setLeadingIcon(icon);
    row->setTrailingWidget(new IconView(Icon(u"open_in_new"_s, IconStyle::filled), kOpenIconSize));
    return row;
}

} // namespace

LegalLinksCard::LegalLinksCard(AccountProvider& account, BrandProvider& brand, QWidget* parent)
    : Card(parent)
    , _brand(&brand)
    , _account(&account)
    , _email(linkRow(u"legal-support-email"_s, Icon(u"alternate_email"_s, IconStyle::filled)))
    , _emailDivider(new Divider) {
    setObjectName(u"LegalLinksCard"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    column->addWidget(_email);
    column->addWidget(_emailDivider);
    connect(_email, &QAbstractButton::clicked, this, &LegalLinksCard::_openSupportMail);
    for (const LegalPage& page : kLegalPages) {
        const QString key = QString::fromLatin1(page.key);
        // No divider before the first page: the mail row brings its own, which hides with it. Four
        // pages get three dividers here.
        if (!_pages.isEmpty()) {
            column->addWidget(new Divider);
        }
        ListRow* row = linkRow(u"legal-"_s + key, Icon(QString::fromLatin1(page.icon)));
        // The key is captured by value, as the loop's string is gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, key] { _openPage(key); });
        column->addWidget(row);
        _pages.append(row);
    }
    _email->hide();
    _emailDivider->hide();
    connect(_account, &AccountProvider::changed, this, &LegalLinksCard::refresh);
    connect(_brand, &BrandProvider::changed, this, &LegalLinksCard::refresh);
    refresh();
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
}

const QStringList& LegalLinksCard::pageKeys() {
    // Built at the first call and kept, so the returned reference stays valid.
    static const QStringList keys = [] {
        QStringList list;
        for (const LegalPage& page : kLegalPages) {
            list.append(QString::fromLatin1(page.key));
        }
        return list;
    }();
    return keys;
}

void LegalLinksCard::refresh() {
    // Once the brand provider is gone an empty brand stands in, which hides the mail row and its
    // divider.
    const RuntimeBrand brand = _brand ? _brand->brand() : RuntimeBrand{};
    const bool hasEmail = !brand.supportEmail.isEmpty();
    _email->setVisible(hasEmail);
    _emailDivider->setVisible(hasEmail);
    _email->setSubtitle(brand.supportEmail);
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without a catalogue the titles stay as they are, but the mail row's visibility and address
    // are already up to date.
    if (!t) {
        return;
    }
    _email->setTitle(t->contactSupportEmail());
    for (qsizetype index = 0; index < _pages.size(); ++index) {
        _pages[index]->setTitle((t->*kLegalPages[index].title)());
        _pages[index]->setSubtitle(t->legalOpensExternally());
    }
}

void LegalLinksCard::_openSupportMail() {
    const QString address = _brand ? _brand->brand().supportEmail : QString();
    if (address.isEmpty()) {
        return;
    }
    // The address is a path of its own, encoded: a brand's text cannot add headers or recipients.
    QUrl mail;
    mail.setScheme(u"mailto"_s);
    mail.setPath(address);
    _open(mail);
}

void LegalLinksCard::_openPage(const QString& key) {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || !_account || !_brand) {
        return;
    }
    const QString link = _brand->brand().legalUrl(key, _account->webOrigin(), t->localeName());
    // Strict mode turns a malformed link into an invalid URL instead of repairing it, and _open()
    // then ignores it.
    _open(QUrl(link, QUrl::StrictMode));
}

void LegalLinksCard::_open(const QUrl& url) {
    // A link that cannot be read is ignored, and what the system does with a good one is its own
    // business.
    if (!url.isValid() || url.isRelative()) {
        return;
    }
    providerOf<UrlOpener>(this).open(url);
}
