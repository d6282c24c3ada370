/*
 * Lays out one list card: the icon, a column with the title and the detail lines, then the action
 * button. The constructor builds the fixed parts once and the setters change them in place, so a
 * tile can be given other content without being rebuilt. Only the number of detail labels varies:
 * setLines() grows or shrinks the layout and _lineLabels together, in the same order.
 */
#include "screens/account/entry_tile.h"

#include "toolkit/elided_label.h"
#include "toolkit/icon_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/paragraph_direction.h"
#include "toolkit/start_edge_alignment.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLineGap = 4;

} // namespace

EntryTile::EntryTile(const Icon& icon, const Icon& action, QWidget* parent)
    : Card(parent)
    , _icon(new IconView(icon, 24))
    , _title(new ThemedLabel(QString(), TextStyle::bodyLarge))
    , _lines(new QVBoxLayout)
    , _action(new IconButton(action, 22)) {
    setObjectName(u"entry-tile"_s);
    _icon->setColorRole(theme_color::primary);
    _title->setTextStyle(TextStyle::bodyLarge, 600);
    _title->setObjectName(u"entry-title"_s);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    // Device names, addresses and browser names are mostly Latin, also in a Persian list.
    alignToStartEdge(_title);
    _action->setObjectName(u"entry-action"_s);
    _action->setColorRole(theme_color::muted);

    auto* row = new QHBoxLayout(this);
    setStartEndMargins(row, QMargins(16, 12, 8, 12));
    row->setSpacing(16);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(_title);
    _lines->setContentsMargins(0, 0, 0, 0);
    _lines->setSpacing(kLineGap);
    texts->addLayout(_lines);
    // The stretch of 1 gives the texts all the spare width, which keeps the button at the end
    // edge.
    row->addLayout(texts, 1);
    row->addWidget(_action, 0, Qt::AlignVCenter);
}

void EntryTile::setIcon(const Icon& icon) {
    _icon->setIcon(icon);
}

void EntryTile::setTitle(const QString& title) {
    _title->setText(title);
    setAccessibleName(title);
}

QString EntryTile::title() const {
    return _title->text();
}

void EntryTile::setLines(const QStringList& lines, qsizetype joinedLine) {
    // Deleting a label also takes it out of its layout. Going from three lines to one drops the
    // last two labels and reuses the first.
    while (_lineLabels.size() > lines.size()) {
        delete _lineLabels.takeLast();
    }
    while (_lineLabels.size() < lines.size()) {
        auto* label = new ElidedLabel(QString(), TextStyle::bodySmall);
        label->setObjectName(u"entry-line"_s);
        label->setColorRole(theme_color::muted);
        alignToStartEdge(label);
        _lines->addWidget(label);
        _lineLabels.append(label);
    }
    for (qsizetype index = 0; index < lines.size(); ++index) {
        _lineLabels[index]->setFullText(lines[index]);
        // Set on each label at every call, since a reused label may have been the joined line
        // before. With the default of -1 no index matches.
        ParagraphDirection::setFollowsWindow(_lineLabels[index], index == joinedLine);
    }
    // The description holds the full lines, also where the labels show them cut.
    setAccessibleDescription(lines.join(u'\n'));
}

QStringList EntryTile::lines() const {
    QStringList texts;
    for (const ElidedLabel* label : _lineLabels) {
        texts.append(label->fullText());
    }
    return texts;
}

void EntryTile::setActionLabel(const QString& tooltip, const QString& name) {
    _action->setLabel(tooltip);
    _action->setAccessibleName(name);
}
