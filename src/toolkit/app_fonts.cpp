#include "toolkit/app_fonts.h"

#include "core/tagged_log.h"
#include "theme/tavrik_theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

using namespace Qt::StringLiterals;

bool loadApplicationFonts() {
    const TaggedLog log{"[fonts] "};
    bool loaded = true;
    for (const QString& weight : {u"Regular"_s, u"Medium"_s, u"SemiBold"_s, u"Bold"_s}) {
        const QString path = u":/toolkit/fonts/Inter-%1.otf"_s.arg(weight);
        if (QFontDatabase::addApplicationFont(path) < 0) {
            log.line(u"could not register %1"_s.arg(path));
            loaded = false;
        }
    }
    // Tried in order for characters Inter has no glyph for; families a machine lacks are skipped.
    // Noto comes from the system on Linux; Windows has Segoe UI and Microsoft YaHei.
    QFont::insertSubstitutions(TavrikTheme::kFontFamily,
                               {u"Noto Sans Arabic"_s, u"Noto Naskh Arabic"_s, u"Segoe UI"_s,
                                u"Noto Sans CJK SC"_s, u"Microsoft YaHei"_s});
    return loaded;
}
