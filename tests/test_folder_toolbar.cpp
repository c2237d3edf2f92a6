/*
 * Checks two things: the toolbar that shows one numbered button per save folder found under a root
 * directory, and the colour packing helper argbFromRgb. fillFolderToolbar both fills the shared
 * sortState.saveFolders and builds the buttons. The tests therefore read the labels back from the
 * toolbar and compare them with labels derived from sortState. init resets sortState before each
 * test so folders from one test do not carry into the next.
 */
#include "sorting/sort_state.h"
#include "support/files.h"
#include "ui/folder_toolbar.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList labelsOf(const FolderToolbar& toolbar) {
    QStringList labels;
    for (int i = 0; i < toolbar.buttonCount(); ++i) {
        labels << toolbar.button(i)->text();
    }
    return labels;
}

QStringList expectedLabels() {
    QStringList labels;
    // A label is the one-based position, a dot and the last path component decoded as UTF-8, e.g.
    // "2.风景" for the second folder.
    for (std::size_t i = 0; i < sortState.saveFolders.size(); ++i) {
        const PathText& folder = sortState.saveFolders[i];
        labels << QString::number(i + 1) + "." +
                      QString::fromUtf8(folder.substr(folder.rfind('/') + 1));
    }
    return labels;
}

} // namespace

class TestFolderToolbar : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { initSortState(); }

    void oneButtonPerSaveFolderInListingOrder() {
        QTemporaryDir root;
        for (const char* name : {"x", "风景", "z"}) {
            makeFolder(pathIn(root.path(), name));
        }
        // A loose file beside the folders gives no button, as the count of three confirms.
        writeBytes(pathIn(root.path(), "loose file.jpg"), "x");
        FolderToolbar toolbar;
        fillFolderToolbar(toolbar, root.path().toStdString());

        QCOMPARE(sortState.saveFolders.size(), std::size_t{3});
        QCOMPARE(labelsOf(toolbar), expectedLabels());
        // The listing order is not fixed by this test, so the Chinese label only has to appear at
        // one of the three positions.
        QVERIFY(labelsOf(toolbar).contains(QStringLiteral("2.风景")) ||
                labelsOf(toolbar).contains(QStringLiteral("1.风景")) ||
                labelsOf(toolbar).contains(QStringLiteral("3.风景")));

        QSignalSpy clicks(&toolbar, &FolderToolbar::buttonClicked);
        QTest::mouseClick(toolbar.button(1), Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
        // The signal carries the zero-based index of the clicked button, so the second button
        // reports 1.
        QCOMPARE(clicks.front().front().toInt(), 1);
    }

    void codePage936FolderNameShowsAsChinese() {
        QTemporaryDir root;
        // The folder name is stored as raw bytes, and the label must decode them as code page 936
        // rather than as UTF-8.
        makeFolder(pathIn(root.path(), "\xb7\xe7\xbe\xb0")); // 风景 in code page 936
        FolderToolbar toolbar;
        fillFolderToolbar(toolbar, root.path().toStdString());
        QCOMPARE(labelsOf(toolbar), QStringList{QStringLiteral("1.风景")});
    }

    void twelveFoldersAllReachable() {
        QTemporaryDir root;
        for (int i = 0; i < 12; ++i) {
            makeFolder(pathIn(root.path(), "folder with a long name " + std::to_string(i)));
        }
        FolderToolbar toolbar;
        // A height of 300 cannot hold twelve buttons, which the scroll bar check below relies on.
        toolbar.resize(184, 300);
        fillFolderToolbar(toolbar, root.path().toStdString());
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QCOMPARE(toolbar.buttonCount(), 12);
        QVERIFY(labelsOf(toolbar).last().startsWith(QStringLiteral("12.")));

        QPushButton* last = toolbar.button(11);
        toolbar.ensureWidgetVisible(last);
        const QRect inViewport(last->mapTo(toolbar.viewport(), QPoint(0, 0)), last->size());
        QVERIFY(toolbar.verticalScrollBar()->value() > 0);
        QVERIFY(toolbar.viewport()->rect().intersects(inViewport));
        // The button is not squeezed below its preferred width, despite its long name in a narrow
        // toolbar.
        QVERIFY(last->width() >= last->sizeHint().width());
    }

    void missingRootGivesNoButtons() {
        FolderToolbar toolbar;
        // A root that does not exist gives neither buttons nor save folders, and no error.
        fillFolderToolbar(toolbar, "/nonexistent/保存文件夹");
        QCOMPARE(toolbar.buttonCount(), 0);
        QVERIFY(sortState.saveFolders.empty());
    }

    void rootIsBesideTheExecutable() {
        const PathText root = saveFolderRoot();
        // The root must end in the tests directory followed by 保存文件夹.
        QVERIFY(root.ends_with("/tests/保存文件夹"));
    }

    void argbFromRgb_data() {
        QTest::addColumn<uint>("colour");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("alphaGiven");
        QTest::addColumn<uint>("argb");
        // The colour's low byte is red, then green, then blue: 0x00332211 gives red 0x11, green
        // 0x22, blue 0x33, with alpha 128 as 0x80 in the top byte.
        QTest::newRow("with alpha") << 0x00332211u << 128 << true << 0x80112233u;
        // Without alphaGiven the alpha argument is ignored and the result is opaque, with 0xFF in
        // the top byte.
        QTest::newRow("alpha not given") << 0x00332211u << 128 << false << 0xFF112233u;
        // The input's top byte never reaches the result; only the alpha argument fills it.
        QTest::newRow("fourth byte ignored") << 0x7F332211u << 128 << true << 0x80112233u;
        QTest::newRow("opaque black") << 0u << 255 << true << 0xFF000000u;
    }
    void argbFromRgb() {
        QFETCH(uint, colour);
        QFETCH(int, alpha);
        QFETCH(bool, alphaGiven);
        QTEST(
            static_cast<uint>(::argbFromRgb(colour, static_cast<std::uint8_t>(alpha), alphaGiven)),
            "argb");
    }
};

QTEST_MAIN(TestFolderToolbar)
#include "test_folder_toolbar.moc"
