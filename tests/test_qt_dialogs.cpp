#include "support/files.h"
#include "support/shown_text.h"
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs the check on the modal dialog once it is up, then closes it.
template <typename Dialog> void whenShown(std::function<void(Dialog&)> check) {
    QTimer::singleShot(0, [check] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        const auto close = qScopeGuard([dialog] { dialog->reject(); });
        check(*dialog);
    });
}

} // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    }

    // What an earlier run of a Qt program may have left: a history, a last folder, shortcuts.
    void chooserReadsAndKeepsNoSettings() {
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        QDir(home.path()).mkpath(QStringLiteral("earlier"));
        const QString earlier = QUrl::fromLocalFile(home.path() + "/earlier").toString();
        QFile planted(home.path() + "/.config/QtProject.conf");
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(QStringLiteral("[FileDialog]\nhistory=%1\nlastVisited=%1\nshortcuts=%1\n"
                                     "sidebarWidth=90\nviewMode=List\n")
                          .arg(earlier)
                          .toUtf8());
        planted.close();
        const QMap<QString, QByteArray> before = contentsBelow(home.path());

        whenShown<QFileDialog>([&](QFileDialog& chooser) {
            QCOMPARE(chooser.directory().absolutePath(), QDir::homePath());
            QVERIFY(!chooser.history().join('\n').contains(QStringLiteral("earlier")));
            QVERIFY(!chooser.sidebarUrls().contains(QUrl(earlier)));
            QCOMPARE(chooser.viewMode(), QFileDialog::Detail);
        });
        QtDialogs dialogs;
        QCOMPARE(dialogs.chooseFolder("被筛选的图片目录"), PathText());
        QCOMPARE(contentsBelow(home.path()), before);
    }

    void messageShowsAFileNameAsWritten() {
        whenShown<QMessageBox>([](QMessageBox& box) {
            QCOMPARE(shownText(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))),
                     QStringLiteral("无法删除“<b>x</b>.jpg”"));
        });
        QtDialogs().showMessage(QStringLiteral("无法删除“<b>x</b>.jpg”"));
    }

  private:
    QTemporaryDir home;
};

QTEST_MAIN(TestQtDialogs)
#include "test_qt_dialogs.moc"
