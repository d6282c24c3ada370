/*
 * Fills a page with one component's licence: its name becomes the title, its text goes into a
 * frameless read-only editor that takes the initial focus.
 */
#include "screens/settings/license_text_page.h"

#include "toolkit/monospace_font.h"
#include "toolkit/third_party_licenses.h"

#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLicenseTextSize = 12;

} // namespace

LicenseTextPage::LicenseTextPage(const ThirdPartyLicense& license, QWidget* parent)
    : Page(parent) {
    setObjectName(u"LicenseTextPage"_s);
    setTitle(license.name);
    auto* text = new QPlainTextEdit;
    text->setObjectName(u"license-text"_s);
    text->setAccessibleName(license.name);
    text->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own and would drop the
    // selection by keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->document()->setDocumentMargin(16);
    text->setStyleSheet(u"QPlainTextEdit, QPlainTextEdit:focus { background: transparent; "
                        "border: none; %1 }"_s.arg(monospaceFontRules(kLicenseTextSize)));
    text->setPlainText(license.text);
    setBody(text);
    setInitialFocus(text);
}
