// Messages between threads and windows: delivery thread and order, dead handles, timers, and
// how Qt's events reach a window procedure.
#ifndef Q_MOC_RUN // moc cannot parse the C++20 of these
#include "platform/com/com_ptr.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#endif
#include "platform/window/message_loop.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"
#include "platform/window/window_timer.h"
#include "tests/support/qtest_main.h"

#include <QPainter>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// One call of the procedure as it arrived. The thread is noted during the call, since it cannot be
// found out afterwards.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool onUiThread;
};

// Global because recordingProc is a plain function with nowhere to keep state. It has no lock: the
// tests' other threads only post or notify, and the entries are added and read on the
// user-interface thread.
std::vector<Received> received;

// Records everything and returns 7, a value that can't be mistaken for the 0 that sendMessage
// gives for a dead window.
LRESULT recordingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back({message, wParam, lParam, QThread::currentThread() == qApp->thread()});
    return 7;
}

std::vector<UINT> receivedMessages()
{
    std::vector<UINT> messages;
    for (const Received &r : received)
        messages.push_back(r.message);
    return messages;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before each test, so messages recorded by an earlier one are not counted
    // again.
    void init() { received.clear(); }

    void postedMessagesArriveOnTheUiThreadInOrder()
    {
        QObject target;
        // The registered handler takes no window, so the lambda passes nullptr for it;
        // recordingProc ignores that argument.
        const HWND window = platform::registerWindow(
            &target, [](UINT m, WPARAM w, LPARAM l) { return recordingProc(nullptr, m, w, l); });
        std::thread poster([window] {
            for (int i = 0; i < 100; ++i)
                QVERIFY(platform::postMessage(window, WM_USER + 3, static_cast<WPARAM>(i), -i));
        });
        // After the join all 100 messages are posted, but this thread has not run its event loop
        // since, so anything already in received would have come by a direct call.
        poster.join();
        QVERIFY(received.empty()); // posting never calls the procedure directly
        // QTRY_COMPARE runs the event loop until the size fits or its time is up; this is where
        // the messages are delivered.
        QTRY_COMPARE(received.size(), std::size_t{100});
        for (int i = 0; i < 100; ++i) {
            // Message i carries i and -i, so the pair shows both the order and that a negative
            // lParam survives the queue: the fourth message has 3 and -3.
            QCOMPARE(received[static_cast<std::size_t>(i)].wParam, static_cast<WPARAM>(i));
            QCOMPARE(received[static_cast<std::size_t>(i)].lParam, static_cast<LPARAM>(-i));
            QVERIFY(received[static_cast<std::size_t>(i)].onUiThread);
        }
    }

    // Calls posted from another thread run on the user-interface thread between the messages
    // posted around them, and not at all once their window is gone.
    void postedCallsKeepTheirPlaceAmongMessages()
    {
        QObject target;
        const HWND window = platform::registerWindow(
            &target, [](UINT m, WPARAM w, LPARAM l) { return recordingProc(nullptr, m, w, l); });
        std::thread poster([window] {
            for (int i = 0; i < 50; ++i) {
                QVERIFY(platform::postMessage(window, WM_USER + 1, static_cast<WPARAM>(i), 0));
                // The call runs later on the user-interface thread, so i is captured by value and
                // the push into received needs no lock.
                QVERIFY(platform::postCall(window, [i] {
                    received.push_back(
                        {WM_USER + 2, static_cast<WPARAM>(i), 0, QThread::currentThread() == qApp->thread()});
                }));
            }
        });
        poster.join();
        QTRY_COMPARE(received.size(), std::size_t{100});
        // Messages and calls must alternate as they were posted: even entries are messages, odd
        // ones calls, and k / 2 is the round. Entry 5 is the call of round 2: WM_USER + 1 + 1,
        // wParam 2.
        for (std::size_t k = 0; k < received.size(); ++k) {
            QCOMPARE(received[k].message, static_cast<UINT>(WM_USER + 1 + k % 2));
            QCOMPARE(received[k].wParam, static_cast<WPARAM>(k / 2));
            QVERIFY(received[k].onUiThread);
        }

        received.clear();
        HWND gone = nullptr;
        {
            QObject short_lived;
            gone = platform::registerWindow(&short_lived, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
            // Accepted while the window lives, but no event loop runs before the closing brace
            // destroys it, so the call is still queued when its window goes.
            QVERIFY(platform::postCall(gone, [] { received.push_back({WM_USER, 0, 0, true}); }));
        }
        QVERIFY(!platform::postCall(gone, [] { received.push_back({WM_USER, 0, 0, true}); }));
        // Gives the event loop time to run a call that should have been dropped; without it
        // received would be empty whatever happened to the call.
        QTest::qWait(20);
        QVERIFY(received.empty());
    }

    void sendCallsAtOnceAndReturnsTheResult()
    {
        QObject target;
        const HWND window = platform::registerWindow(
            &target, [](UINT m, WPARAM w, LPARAM l) { return recordingProc(nullptr, m, w, l); });
        // No event loop runs here, so the 7 can only come from a direct call of the procedure.
        QCOMPARE(platform::sendMessage(window, WM_USER, 1, 2), LRESULT{7});
        QCOMPARE(received.size(), std::size_t{1});
        // The registry answers in both directions: from object to handle and from handle to
        // object.
        QCOMPARE(platform::windowHandle(&target), window);
        QCOMPARE(platform::windowObject(window), &target);
    }

    void messagesToADestroyedWindowAreDropped()
    {
        HWND window = nullptr;
        {
            QObject target;
            window = platform::registerWindow(
                &target, [](UINT m, WPARAM w, LPARAM l) { return recordingProc(nullptr, m, w, l); });
            // Queued while alive, delivered after death: dropped too.
            QVERIFY(platform::postMessage(window, WM_USER, 0, 0));
        }
        QVERIFY(!platform::isWindow(window));
        QVERIFY(!platform::postMessage(window, WM_USER, 0, 0));
        // 0 and not 7: the procedure was not called.
        QCOMPARE(platform::sendMessage(window, WM_USER, 0, 0), LRESULT{0});
        QTest::qWait(20);
        QVERIFY(received.empty());

        // A new window never gets the old handle.
        QObject other;
        // Registered after the first window is gone, when its handle could have been given out
        // again. A stale handle kept somewhere must not reach a later window.
        const HWND second = platform::registerWindow(&other, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
        QVERIFY(second != window);
    }

    void timersTickWithTheirIdAndStopWhenKilled()
    {
        platform::MessageWindow window(recordingProc);
        // Timer id 2000, period 30 ms.
        QVERIFY(platform::setTimer(window.handle(), 2000, 30));
        QCOMPARE(platform::timerPeriod(window.handle(), 2000), 30u);
        // Two ticks, because a timer that fired only once would pass a check for one.
        QTRY_VERIFY(received.size() >= 2);
        QCOMPARE(received.front().message, WM_TIMER);
        QCOMPARE(received.front().wParam, WPARAM{2000});
        // Setting it again changes its period.
        QVERIFY(platform::setTimer(window.handle(), 2000, 40));
        QCOMPARE(platform::timerPeriod(window.handle(), 2000), 40u);
        QVERIFY(platform::killTimer(window.handle(), 2000));
        QVERIFY(!platform::timerRunning(window.handle(), 2000));
        // The second kill finds no such timer and says so.
        QVERIFY(!platform::killTimer(window.handle(), 2000));
        // Ticks from before the kill are dropped first. The 100 ms that follow are more than two
        // periods of 40 ms, so a timer still running would show.
        received.clear();
        QTest::qWait(100);
        QVERIFY(received.empty());
    }

    void closeRequestReachesTheProcedureAndTheWindowStays()
    {
        platform::MessageWindow window(recordingProc);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing the window sends messages of its own; they are dropped so that the exact
        // comparison below sees only what close() causes.
        received.clear();
        window.close();
        QCOMPARE(receivedMessages(), std::vector<UINT>{WM_CLOSE});
        // The procedure did nothing about WM_CLOSE, so the window stays: whether it closes is the
        // procedure's decision.
        QVERIFY(window.isVisible());
    }

    void mouseButtonsBecomeButtonMessagesWithTheirPosition()
    {
        platform::MessageWindow window(recordingProc);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        received.clear();
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(12, 34));
        QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(5, 6));
        std::vector<Received> buttons;
        // Cursor messages may come along with the mouse events; only the button messages and their
        // order matter here.
        for (const Received &r : received)
            if (r.message != WM_SETCURSOR)
                buttons.push_back(r);
        QCOMPARE(buttons.size(), std::size_t{4});
        QCOMPARE(buttons[0].message, WM_LBUTTONDOWN);
        // MAKELPARAM puts x in the low word and y in the high one: 34 * 65536 + 12 = 2228236.
        // Swapped coordinates would fail.
        QCOMPARE(buttons[0].lParam, MAKELPARAM(12, 34));
        QCOMPARE(buttons[1].message, WM_LBUTTONUP);
        QCOMPARE(buttons[2].message, WM_RBUTTONDOWN);
        QCOMPARE(buttons[2].lParam, MAKELPARAM(5, 6));
        QCOMPARE(buttons[3].message, WM_RBUTTONUP);
    }

    void paintingGivesTheProcedureAPainter()
    {
        // Static so that the lambda can reach them without capturing anything.
        static QPainter *seen = nullptr;
        static platform::MessageWindow *painted = nullptr;
        platform::MessageWindow window([](HWND handle, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_PAINT) {
                painted = platform::messageWindow(handle);
                // The painter belongs to the WM_PAINT call alone; the last check finds none once
                // painting is over. After that seen is compared with nullptr but no longer used to
                // paint.
                seen = painted->activePainter();
                seen->fillRect(0, 0, 10, 10, Qt::red);
            }
            return 0;
        });
        window.resize(20, 20);
        // grab() renders the widget at once, without showing it, so the procedure has painted by
        // the time it returns.
        const QImage image = window.grab().toImage();
        QVERIFY(seen != nullptr);
        QCOMPARE(painted, &window);
        // Pixel (2, 2) lies inside the 10 by 10 square filled by the procedure, so the painter did
        // draw on this window.
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::red));
        QVERIFY(window.activePainter() == nullptr);
    }

    // The graph manager's events, queued from any thread, are announced to its notify window
    // (one message each, wParam 0, lParam the instance data) unless notification is off, and
    // stay queued for GetEvent.
    void graphEventsAreAnnouncedToTheNotifyWindow()
    {
        QObject target;
        const HWND window = platform::registerWindow(
            &target, [](UINT m, WPARAM w, LPARAM l) { return recordingProc(nullptr, m, w, l); });
        void *raw = nullptr;
        QCOMPARE(platform::createFilterGraph(IID_IMediaEventEx, &raw), S_OK);
        ComPtr<IMediaEventEx> events;
        // The factory returns the interface through a void pointer, so it is cast to the interface
        // that was asked for by IID.
        events.attach(static_cast<IMediaEventEx *>(raw));
        ComPtr<IMediaEventSink> sink;
        QCOMPARE(events.queryInterface(IID_IMediaEventSink, sink), S_OK);
        // From here on each event is announced as message WM_USER + 16 with 77 as its lParam.
        QCOMPARE(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), WM_USER + 16, 77), S_OK);

        std::thread sender([&sink] {
            sink->Notify(EC_DEVICE_LOST, 5, 0);
            sink->Notify(EC_USER, 6, 0);
        });
        // The thread uses sink by reference, so it has to end before sink goes out of scope.
        sender.join();
        QTRY_COMPARE(received.size(), std::size_t{2});
        for (const Received &r : received) {
            QCOMPARE(r.message, UINT{WM_USER + 16});
            QCOMPARE(r.wParam, WPARAM{0});
            QCOMPARE(r.lParam, LPARAM{77});
        }
        LONG code = 0;
        LONG_PTR one = 0, two = 0;
        // The timeout of 0 makes GetEvent return at once instead of waiting. The events come out
        // oldest first, so this is the one with parameter 5.
        QCOMPARE(events->GetEvent(&code, &one, &two, 0), S_OK);
        QCOMPARE(code, EC_DEVICE_LOST);
        QCOMPARE(one, LONG_PTR{5});

        // Off, then no window: queued, not announced.
        QCOMPARE(events->SetNotifyFlags(2), E_INVALIDARG);
        // Event 7 is sent with notification off, event 8 with it on again but no window set: two
        // separate ways to silence the announcement.
        QCOMPARE(events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
        LONG flags = 0;
        QCOMPARE(events->GetNotifyFlags(&flags), S_OK);
        QCOMPARE(flags, AM_MEDIAEVENT_NONOTIFY);
        sink->Notify(EC_USER, 7, 0);
        QCOMPARE(events->SetNotifyFlags(0), S_OK);
        QCOMPARE(events->SetNotifyWindow(0, 0, 0), S_OK);
        sink->Notify(EC_USER, 8, 0);
        QTest::qWait(100);
        // Still only the two announcements from before.
        QCOMPARE(received.size(), std::size_t{2});
        // Event 6 was announced but not fetched, 7 and 8 were never announced. All three are still
        // queued, in the order they were sent.
        for (LONG_PTR expected : {6, 7, 8}) {
            QCOMPARE(events->GetEvent(&code, &one, &two, 0), S_OK);
            QCOMPARE(one, expected);
        }
    }

    void quitMessageEndsTheLoopAfterWhatWasQueuedBefore()
    {
        // The quit state belongs to no window, so one left over from elsewhere could end the loop
        // early. It is cleared again at the end for whatever runs next.
        platform::resetQuitState();
        QObject target;
        const HWND window = platform::registerWindow(
            &target, [](UINT m, WPARAM w, LPARAM l) { return recordingProc(nullptr, m, w, l); });
        // Posted before the quit, so the loop must still deliver it before it returns the exit
        // code 3.
        platform::postMessage(window, WM_USER + 1, 0, 0);
        platform::postQuitMessage(3);
        QCOMPARE(platform::runMessageLoop(), 3);
        QCOMPARE(received.size(), std::size_t{1});
        QVERIFY(platform::quitReceived());
        platform::resetQuitState();
    }
};

// The include below brings in the moc output for the Q_OBJECT class defined in this source file.
TVR_QTEST_MAIN(WindowTest)
#include "window_test.moc"
