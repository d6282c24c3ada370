// The text field in its states: resting, focused with a hint, filled, with helper text, with an
// error, as a password with its eye, with a leading icon, disabled.
#include "gallery_scene.h"
#include "gallery_sheet.h"
#include "l10n/app_localizations.h"
#include "toolkit/text_field.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Builds one sheet of text fields in two sections, plain ones first and then the password and
// disabled ones, with labels taken from the context's localizations. Each field is created, put
// into its state through setters and added to its section's layout. Focus is requested once the
// sheet is filled, and the finished widget is returned to the gallery through the registration
// below.
QWidget* build(const GalleryContext& context) {
    const AppLocalizations& l = context.l10n;
    GallerySheet sheet(context.wide);

    QVBoxLayout* plain = sheet.section(l.dnsCustom());
    auto* resting = new TextField(l.dnsCustom());
    plain->addWidget(resting);
    auto* focused = new TextField(l.dnsCustom());
    focused->setHint(l.dnsCustomHint());
    plain->addWidget(focused);
    auto* filled = new TextField(l.promoCode());
    filled->setText(u"SPRING-2025"_s);
    filled->setHelperText(l.promoCodeHint());
    plain->addWidget(filled);
    auto* code = new TextField(l.lcCode());
    // Drops everything but digits and keeps their order: "12a34" becomes "1234", four characters
    // and so within the limit of six. QChar::isDigit also accepts decimal digits of other scripts,
    // not just 0 to 9.
    code->setFilter([](const QString& text) {
        QString digits;
        for (const QChar c : text) {
            if (c.isDigit()) {
                digits.append(c);
            }
        }
        return digits;
    });
    code->setMaxLength(6);
    // Set after the filter and the length limit, so both are in place when the text arrives.
    code->setText(u"12a34"_s);
    code->setErrorText(u"invalid"_s);
    plain->addWidget(code);

    QVBoxLayout* secret = sheet.section(l.amPasswordLabel());
    auto* password = new TextField(l.amPasswordLabel());
    password->setLeadingIcon(Icon(u"lock"_s));
    password->setPasswordMode(true, l.showPassword(), l.hidePassword());
    password->setText(u"correct horse"_s);
    secret->addWidget(password);
    auto* shown = new TextField(l.pliPassphrase());
    shown->setLeadingIcon(Icon(u"key"_s));
    shown->setPasswordMode(true, l.showPassword(), l.hidePassword());
    // Password mode stays on and only the text is revealed, so this field shows the eye's other
    // state next to the hidden one above.
    shown->setPasswordVisible(true);
    shown->setText(u"word-word-word-word-word"_s);
    shown->setErrorText(l.amPasswordTooShort());
    secret->addWidget(shown);
    auto* disabled = new TextField(l.rtRuleValueHint());
    disabled->setText(u"example.org"_s);
    disabled->setEnabled(false);
    secret->addWidget(disabled);
    // Disabled with no text, to show the label at rest, while the field above shows it with a
    // value.
    auto* disabledEmpty = new TextField(l.lcCode());
    disabledEmpty->setEnabled(false);
    secret->addWidget(disabledEmpty);

    // Only one field can hold keyboard focus, so just this one is focused; being empty, it has
    // room to show its hint.
    focusInGallery(focused);
    return sheet.widget();
}

const GallerySceneRegistration registration{u"text-fields"_s, build};

} // namespace
