#pragma once

#include "toolkit/entry_list_view.h"

#include <QApplication>
#include <QTest>

// Takes the keyboard into `list` as Tab does (one stop, its first row current) and moves it with
// Down and End; the current row follows. A failure fails the calling test: check
// QTest::currentTestFailed() after it.
inline void tabIntoAndWalk(EntryListView* list) {
    QVERIFY(list->rowCount() >= 3);
    QCOMPARE(list->focusPolicy(), Qt::StrongFocus);
    QApplication::setActiveWindow(list->window());
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentRow(), list->rowCount() - 1);
}
