#include "support/files.h"
#include "support/shown_text.h"
#include "ui/qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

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

// What a person reads on a dialog: its buttons apart, and every other label, tooltip and cell
// of a list.
struct DialogTexts {
    QStringList buttons;
    QStringList others;
};

// The cells of the list of files on show, once it has been read from the disk.
QStringList cellsOf(const QWidget& dialog) {
    QStringList cells;
    for (const auto* view : dialog.findChildren<QTreeView*>()) {
        const QAbstractItemModel* model = view->model();
        if (!view->isVisible() || model == nullptr) {
            continue;
        }
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            for (int column = 0; column < model->columnCount(root); ++column) {
                cells.append(model->index(row, column, root).data().toString());
            }
        }
    }
    return cells;
}

DialogTexts textsOf(const QWidget& dialog) {
    DialogTexts texts;
    for (const auto* box : dialog.findChildren<QDialogButtonBox*>()) {
        for (const auto* button : box->buttons()) {
            texts.buttons.append(button->text());
        }
    }
    for (const auto* widget : dialog.findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        texts.others.append(widget->toolTip());
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts.others.append(label->text());
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts.others.append(button->text());
        }
    }
    texts.others += cellsOf(dialog);
    texts.others.removeAll(QString());
    return texts;
}

// Reads the texts of the next dialog to open modally, once a list it shows is filled (or
// after a few seconds), then closes it.
void readNextDialog(DialogTexts& texts, int triesLeft = 300) {
    QTimer::singleShot(10, [&texts, triesLeft] {
        QWidget* dialog = QApplication::activeModalWidget();
        const bool listed = dialog != nullptr && (dialog->findChildren<QTreeView*>().isEmpty() ||
                                                  !cellsOf(*dialog).isEmpty());
        if (!listed && triesLeft > 0) {
            readNextDialog(texts, triesLeft - 1);
            return;
        }
        if (dialog != nullptr) {
            texts = textsOf(*dialog);
            dialog->close();
        }
    });
}

// A text in Latin letters, once the keyboard mnemonic that Chinese texts carry, "(&C)", is
// left out.
bool hasLatinLetters(const QString& text) {
    QString shown = text;
    shown.remove(QRegularExpression(QStringLiteral("\\(&[A-Za-z]\\)")));
    return shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

} // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        // The locale must not matter.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(installChineseQtTexts());
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    }

    // What an earlier run of a Qt program may have left: a history, a last folder, shortcuts.
    void chooserReadsAndKeepsNoSettings() {
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        QDir(home.path()).mkpath(QStringLiteral("上次"));
        const QString earlier = QUrl::fromLocalFile(home.path() + "/上次").toString();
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
            QVERIFY(!chooser.history().join('\n').contains(QStringLiteral("上次")));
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

    void folderChooserSpeaksChinese() {
        // The chooser opens in the home folder; one folder there fills its list.
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("照片")));
        DialogTexts texts;
        readNextDialog(texts);
        QtDialogs dialogs;
        QCOMPARE(dialogs.chooseFolder("被筛选的图片目录"), PathText());

        QCOMPARE(texts.buttons, (QStringList{"选择(&C)", "取消"}));
        for (const char* label :
             {"查找范围：", "目录：", "文件类型：", "后退", "新建文件夹", "照片", "文件夹"}) {
            QVERIFY2(texts.others.contains(QString::fromUtf8(label)), label);
        }
        for (const QString& text : texts.others) {
            QVERIFY2(!hasLatinLetters(text), qPrintable(text));
        }
    }

    void messageBoxSpeaksChinese() {
        DialogTexts texts;
        readNextDialog(texts);
        QtDialogs().showMessage(QStringLiteral("修改文件失败，请提升权限后重试。"));
        QCOMPARE(texts.buttons, QStringList{"确定"});
    }

  private:
    QTemporaryDir home;
};

QTEST_MAIN(TestQtDialogs)
#include "test_qt_dialogs.moc"
