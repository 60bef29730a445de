// Progress bar: the PBM_* messages, also posted from another thread.
#include "platform/ui/progress_bar.h"
#include "platform/window/post_message.h"
#include "tests/support/qtest_main.h"

#include <QTest>

#include <thread>

// Drives a ProgressBar through its window handle, as its users do with PBM_* messages. Sent
// messages act at once and answer with a result, while messages posted from a worker wait until
// the user-interface thread processes its events.
class ProgressBarTest : public QObject {
    Q_OBJECT

private slots:
    void messagesSetRangePositionAndStep();
    void positionsPostedFromAWorkerArriveInOrder();
};

void ProgressBarTest::messagesSetRangePositionAndStep()
{
    platform::ProgressBar bar;
    const HWND handle = bar.handle();
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    QCOMPARE(bar.value(), 0);
    QVERIFY(!bar.isTextVisible());

    // Each setter answers the previous value.
    QCOMPARE(platform::sendMessage(handle, PBM_SETRANGE, 0, MAKELPARAM(0, 40000)), MAKELPARAM(0, 100));
    QCOMPARE(bar.maximum(), 40000);
    QCOMPARE(platform::sendMessage(handle, PBM_SETPOS, 39000, 0), 0);
    QCOMPARE(platform::sendMessage(handle, PBM_SETPOS, 50000, 0), 39000);
    QCOMPARE(bar.value(), 40000); // clamped
    // The answer 10 is the step a new bar starts with.
    QCOMPARE(platform::sendMessage(handle, PBM_SETSTEP, 300, 0), 10);

    // Stepping past the maximum starts over from the minimum with the overshoot.
    const std::pair<int, int> steps[] = {{39000, 39300}, {39700, 40000}, {39800, 100}};
    // With a step of 300, 39700 lands exactly on 40000 and stays there, while 39800 would reach
    // 40100 and so ends at 100.
    for (const auto &[from, to] : steps) {
        platform::sendMessage(handle, PBM_SETPOS, static_cast<WPARAM>(from), 0);
        // The answer is the position before the step.
        QCOMPARE(platform::sendMessage(handle, PBM_STEPIT, 0, 0), from);
        QCOMPARE(bar.value(), to);
    }
}

void ProgressBarTest::positionsPostedFromAWorkerArriveInOrder()
{
    platform::ProgressBar bar;
    const HWND handle = bar.handle();
    std::thread worker([handle] {
        platform::postMessage(handle, PBM_SETRANGE, 0, MAKELPARAM(0, 10));
        platform::postMessage(handle, PBM_SETSTEP, 1, 0);
        for (int i = 0; i < 7; ++i)
            platform::postMessage(handle, PBM_STEPIT, 0, 0);
        // Seven steps of 1 reach 7, so 9 shows that this last message also ran last.
        platform::postMessage(handle, PBM_SETPOS, 9, 0);
    });
    // After the join all messages are queued, so one processEvents call is enough to deliver them.
    worker.join();
    QCOMPARE(bar.value(), 0); // nothing runs off the user-interface thread
    QCoreApplication::processEvents();
    QCOMPARE(bar.maximum(), 10);
    QCOMPARE(bar.value(), 9);
}

TVR_QTEST_MAIN(ProgressBarTest)
#include "progress_bar_test.moc"
