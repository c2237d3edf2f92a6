#include "ui/desktop_identity.h"

#include <QApplication>
#include <QTest>

// Docks and task bars match picsort's windows to its installed desktop entry and icon.
class TestDesktopIdentity : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void windowsNameTheirEntryAndCarryTheIcon() {
        presentAsDesktopApplication();
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("picsort"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(PICSORT_APP_ID));
        // Drawn from the built-in copy here: no icon theme has it.
        const QImage icon = QApplication::windowIcon().pixmap(48).toImage();
        QCOMPARE(icon.size(), QSize(48, 48));
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                opaque += qAlpha(icon.pixel(x, y)) == 255 ? 1 : 0;
            }
        }
        QVERIFY2(opaque > 48 * 48 / 2, qPrintable(QString::number(opaque)));
    }
};

QTEST_MAIN(TestDesktopIdentity)
#include "test_desktop_identity.moc"
