/*
 * Checks that setPlainText and setPlainToolTip show a text exactly as written. An ampersand stays
 * visible and gives its button or menu item no keyboard key, and tags in a tooltip are shown, not
 * applied.
 */
#include "support/shown_text.h"
#include "ui/plain_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

// Finds the visible top-level widget named qtooltip_label, or gives null when none is shown.
QWidget* shownToolTip() {
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (shown->objectName() == QStringLiteral("qtooltip_label") && shown->isVisible()) {
            return shown;
        }
    }
    return nullptr;
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void buttonShowsAmpersandAndTakesNoKey_data() {
        QTest::addColumn<bool>("checkBox");
        QTest::newRow("push button") << false;
        QTest::newRow("check box") << true;
    }
    void buttonShowsAmpersandAndTakesNoKey() {
        QFETCH(bool, checkBox);
        QWidget window;
        // Both button kinds run through the same checks, cast to QAbstractButton so one pointer
        // serves either row.
        QAbstractButton* button = checkBox ? static_cast<QAbstractButton*>(new QCheckBox(&window))
                                           : new QPushButton(&window);
        setPlainText(*button, QStringLiteral("Tom&Jerry"));
        window.show();
        // The window must be active, or the Alt+J press would not reach it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A mnemonic presses its button at once and clicks it a moment later.
        QSignalSpy pressed(button, &QAbstractButton::pressed);
        QTest::keyClick(&window, Qt::Key_J, Qt::AltModifier);
        QCOMPARE(pressed.size(), 0);
        QCOMPARE(shownText(button), QStringLiteral("Tom&Jerry"));
        QCOMPARE(labelKey(button), QString());
    }

    void menuItemShowsAmpersandAndTakesNoKey() {
        QMenu menu;
        QAction* item = menu.addAction(QString());
        setPlainText(*item, QStringLiteral("Tom&Jerry"));
        QSignalSpy triggered(item, &QAction::triggered);
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // Both a plain J and Alt+J are sent, since an open menu can take a mnemonic letter with or
        // without Alt.
        QTest::keyClick(&menu, Qt::Key_J);
        QTest::keyClick(&menu, Qt::Key_J, Qt::AltModifier);
        QCOMPARE(triggered.size(), 0);
        QCOMPARE(shownText(&menu, 0), QStringLiteral("Tom&Jerry"));
        QCOMPARE(labelKey(&menu, 0), QString());
    }

    void toolTipShowsMarkupAsWritten() {
        QWidget widget;
        setPlainToolTip(widget, QStringLiteral("1.<b>x</b>"));
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // The tooltip is shown by hand at a point inside the widget, since no mouse hovers during
        // the test.
        QToolTip::showText(widget.mapToGlobal(QPoint(4, 4)), widget.toolTip(), &widget);
        QWidget* tip = shownToolTip();
        QVERIFY(tip != nullptr);
        QCOMPARE(shownText(tip), QStringLiteral("1.<b>x</b>"));
    }
};

QTEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
