// The track bar (slider) control: a horizontal QSlider driven by the platform's TBM_* messages.
#pragma once

#include "platform/window/message.h"

#include <QSlider>

#include <functional>

namespace platform {

// A horizontal slider with the platform track bar's defaults: range 0 to 100, position 0, line
// size 1, page size a fifth of the range (kept so when the range changes), no tick marks.
//
// It is a registered window: sendMessage / postMessage to handle() reach it on the
// user-interface thread with
//   TBM_SETPOS (wParam redraw, lParam position; clamped into the range), TBM_SETRANGE (wParam
//   redraw, lParam MAKELPARAM(min, max), both unsigned 16-bit), TBM_SETRANGEMIN / TBM_SETRANGEMAX
//   (lParam value), TBM_SETTICFREQ (wParam frequency; stored, no marks are drawn), TBM_GETPOS,
//   TBM_GETRANGEMIN, TBM_GETRANGEMAX. Other messages answer 0.
// A position set by message never calls onMoved: only the user moves the thumb. TBM_GETPOS
// answers the thumb's position, also in the middle of a drag and inside onMoved.
//
// The owner turns the callbacks into its own messages (WM_HSCROLL and NM_RELEASEDCAPTURE).
// Both run on the user-interface thread.
class TrackBar : public QSlider {
    Q_OBJECT

public:
    explicit TrackBar(QWidget *parent = nullptr);
    ~TrackBar() override;

    HWND handle() const { return handle_; }

    // The last tick frequency set by TBM_SETTICFREQ (1 at start).
    int ticFrequency() const { return ticFrequency_; }

    // The user moved the thumb (a drag step, a key, a click or wheel on the channel); the
    // argument is the new thumb position.
    std::function<void(int position)> onMoved;
    // The mouse button that pressed on the track bar was released.
    std::function<void()> onReleased;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void setRangeKeepingPageSize(int minimum, int maximum);
    void userAction(int action);

    HWND handle_ = nullptr;
    int ticFrequency_ = 1;
    bool leftPressed_ = false;
};

} // namespace platform
