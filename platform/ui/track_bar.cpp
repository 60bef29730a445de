// Track bar messages and the user's movements of the thumb.
#include "platform/ui/track_bar.h"

#include "platform/window/window_registry.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace platform {

TrackBar::TrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
    setSingleStep(1);
    setRangeKeepingPageSize(0, 100);
    setValue(0);
    // actionTriggered fires only for the user's actions (never for setValue or setRange), after
    // the thumb position has moved, which is exactly when the owner must hear of it.
    connect(this, &QAbstractSlider::actionTriggered, this, &TrackBar::userAction);
    handle_ = registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return handleMessage(message, wParam, lParam);
    });
}

TrackBar::~TrackBar()
{
    // Ends the registration before the slider is half destroyed, not in QObject's destructor.
    unregisterWindow(handle_);
}

void TrackBar::userAction(int)
{
    if (onMoved)
        onMoved(sliderPosition());
}

void TrackBar::setRangeKeepingPageSize(int minimum, int maximum)
{
    setRange(minimum, maximum);
    setPageStep(std::max(1, (this->maximum() - this->minimum()) / 5));
}

LRESULT TrackBar::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The redraw flags are not needed: a Qt widget repaints itself whenever its state changes.
    switch (message) {
    case TBM_GETPOS:
        return sliderPosition();
    case TBM_GETRANGEMIN:
        return minimum();
    case TBM_GETRANGEMAX:
        return maximum();
    case TBM_SETPOS:
        setValue(static_cast<int>(lParam));
        return 0;
    case TBM_SETRANGE:
        setRangeKeepingPageSize(LOWORD(static_cast<std::uintptr_t>(lParam)),
                                HIWORD(static_cast<std::uintptr_t>(lParam)));
        return 0;
    case TBM_SETRANGEMIN:
        setRangeKeepingPageSize(static_cast<int>(lParam), std::max(static_cast<int>(lParam), maximum()));
        return 0;
    case TBM_SETRANGEMAX:
        setRangeKeepingPageSize(std::min(minimum(), static_cast<int>(lParam)), static_cast<int>(lParam));
        return 0;
    case TBM_SETTICFREQ:
        ticFrequency_ = static_cast<int>(wParam);
        return 0;
    default:
        return 0;
    }
}

void TrackBar::keyPressEvent(QKeyEvent *event)
{
    // The platform's horizontal track bar moves toward the minimum with Left, Up and Page Up,
    // where QSlider would move Up and Page Up toward the maximum.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        action = SliderToMaximum;
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

void TrackBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
    QSlider::mousePressEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && leftPressed_) {
        leftPressed_ = false;
        if (onReleased)
            onReleased();
    }
}

} // namespace platform
