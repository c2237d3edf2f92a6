/*
 * Checks how shellFileOperation turns an operation code, a source name and a target into one
 * request for the fake shell held by the fixture, and how shellFlagWord maps option bits to a flag
 * word. Each row gets a fresh WorkflowFixture from init, so the fake's recorded requests and its
 * canned answer start over. A refused request must leave that record empty. The boolean result
 * depends on both fields of the fake's answer.
 */
#include "files/shell_file_operation.h"
#include "files/wide_text.h"
#include "support/fakes.h"

#include <QTest>
#include <optional>

class TestShellOperation : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { fixture.emplace(); }
    void cleanup() { fixture.reset(); }

    void refusedRequestsNeverReachTheShell_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("target");
        // Codes 0 and 5 are refused even though a target is given; the target is a four-byte wide
        // text.
        QTest::newRow("code 0") << 0 << QByteArray("t\0\0\0", 4);
        QTest::newRow("code 5") << 5 << QByteArray("t\0\0\0", 4);
        QTest::newRow("move without target") << FO_MOVE << QByteArray();
        QTest::newRow("copy without target") << FO_COPY << QByteArray();
        QTest::newRow("rename without target") << FO_RENAME << QByteArray();
    }
    void refusedRequestsNeverReachTheShell() {
        QFETCH(int, operation);
        QFETCH(QByteArray, target);
        QVERIFY(!shellFileOperation(operation, wideTextOfPath("/a.jpg"), target, noConfirmation));
        QVERIFY(fixture->shell.requests.empty());
    }

    void flagWords_data() {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("flags");
        // The expected words are built like this: 64 is always set, option bit 1 adds 16, bit 2
        // adds 1024 and bit 4 adds 4. So all three together give 64 + 16 + 1024 + 4 = 1108.
        QTest::newRow("none") << 0 << 64;
        QTest::newRow("no confirmation") << 1 << 80;
        QTest::newRow("no error ui") << 2 << 1088;
        QTest::newRow("silent") << 4 << 68;
        QTest::newRow("all") << 7 << 1108;
        // Bits 8 and 256 add nothing, which leaves only bit 1's 80.
        QTest::newRow("other bits ignored") << (1 | 8 | 256) << 80;
    }
    void flagWords() {
        QFETCH(int, options);
        QTEST(static_cast<int>(shellFlagWord(options)), "flags");
    }

    void deleteSendsOneNameListAndNoTarget() {
        const WideText name = wideTextOfPath("/p/ab.jpg");
        QVERIFY(shellFileOperation(FO_DELETE, name, {}, noConfirmation));
        QCOMPARE(fixture->shell.requests.size(), std::size_t{1});
        const ShellRequest& request = fixture->shell.requests.front();
        QCOMPARE(request.operation, FO_DELETE);
        // The wide name already ends in a two-byte zero unit, and the two extra zero bytes close
        // the list. A one-name list therefore ends in four zero bytes.
        QCOMPARE(request.from, name + QByteArray(2, '\0'));
        QVERIFY(request.to.isEmpty());
        QCOMPARE(request.flags, std::uint16_t{80});
        QCOMPARE(namesOfList(request.from), std::vector<WideText>{name});
    }

    void copyCarriesItsTarget() {
        const WideText target = wideTextOfPath("/q/b.jpg");
        QVERIFY(shellFileOperation(FO_COPY, wideTextOfPath("/p/a.jpg"), target, 0));
        QCOMPARE(fixture->shell.requests.front().to, target + QByteArray(2, '\0'));
    }

    void emptySourceIsLeftToTheShell() {
        fixture->shell.answer.code = 2;
        // An empty source is still sent, as a list of only the two closing zero bytes. The false
        // result comes from the fake's code 2, not from a refusal.
        QVERIFY(!shellFileOperation(FO_DELETE, {}, {}, 0));
        QCOMPARE(fixture->shell.requests.front().from, QByteArray(2, '\0'));
    }

    void resultNeedsSuccessAndNothingAborted_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("aborted");
        QTest::addColumn<bool>("result");
        QTest::newRow("success") << 0 << false << true;
        QTest::newRow("aborted") << 0 << true << false;
        QTest::newRow("failed") << 1 << false << false;
    }
    void resultNeedsSuccessAndNothingAborted() {
        QFETCH(int, code);
        QFETCH(bool, aborted);
        // Success needs code 0 together with aborted false; failing either one alone makes the
        // call return false.
        fixture->shell.answer = {code, aborted};
        QTEST(shellFileOperation(FO_DELETE, wideTextOfPath("/a"), {}, 1), "result");
    }

  private:
    // Built in init and destroyed in cleanup, so nothing the fakes recorded carries over between
    // rows.
    std::optional<WorkflowFixture> fixture;
};

QTEST_APPLESS_MAIN(TestShellOperation)
#include "test_shell_operation.moc"
