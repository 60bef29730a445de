// The push pin: its single-type defaults, activation of its worker thread, the thread's command
// loop and the push loop.
#include "filters/push_pin_base.h"

#include "filters/source_filter_base.h"
#include "platform/kernel/clock.h"

namespace filters {

PushPinBase::PushPinBase(const char *objectName, HRESULT *result, SourceFilterBase *filter, LPCWSTR name)
    : WorkerThread(), OutputPinBase(objectName, filter, &filter->sourceStateLock(), name),
      sourceFilter_(filter)
{
    const HRESULT hr = filter->addPin(this);
    if (result)
        *result = hr;
}

PushPinBase::~PushPinBase()
{
    sourceFilter_->removePin(this);
    // A pin is destroyed only after its filter stopped; a thread still recorded here either
    // ended by itself (its start-up failed) or was never told to stop. End it before the parts
    // it calls into are gone.
    if (threadExists()) {
        if (SUCCEEDED(sendCommand(WorkerCommand::Stop)))
            sendCommand(WorkerCommand::Exit);
        joinThread();
    }
}

HRESULT PushPinBase::acceptsType(const AM_MEDIA_TYPE &type)
{
    MediaTypeValue mine;
    const HRESULT hr = singleType(&mine);
    if (FAILED(hr))
        return hr;
    return mine.equals(type) ? S_OK : E_FAIL;
}

HRESULT PushPinBase::proposedType(int position, MediaTypeValue *type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return singleType(type);
}

HRESULT PushPinBase::singleType(MediaTypeValue * /*type*/) { return E_UNEXPECTED; }

HRESULT PushPinBase::onThreadStart() { return S_OK; }

HRESULT PushPinBase::onThreadEnd() { return S_OK; }

HRESULT PushPinBase::onStartPush() { return S_OK; }

HRESULT PushPinBase::onActivate()
{
    // The filter's Pause holds the state lock around this whole call.
    const FILTER_STATE state = sourceFilter_->state();
    if (state == State_Paused || state == State_Running)
        return S_FALSE;
    if (!isConnected())
        return S_OK;
    IMemAllocator *pool = allocator();
    if (!pool)
        return VFW_E_NO_ALLOCATOR;
    HRESULT hr = pool->Commit();
    if (FAILED(hr))
        return hr;
    if (!create())
        return E_FAIL;
    hr = sendCommand(WorkerCommand::Init);
    if (FAILED(hr))
        return hr;
    return sendCommand(WorkerCommand::Pause);
}

HRESULT PushPinBase::onDeactivate()
{
    bool connected = false;
    {
        std::lock_guard lock(this->lock());
        connected = isConnected();
        if (connected) {
            setRuntimeError(false);
            IMemAllocator *pool = allocator();
            if (!pool)
                return VFW_E_NO_ALLOCATOR;
            // Decommitting first makes a push loop that waits for a buffer give up at once, so
            // it looks at the Stop that follows.
            const HRESULT hr = pool->Decommit();
            if (FAILED(hr))
                return hr;
        }
    }
    // The commands go without the state lock: the thread may be inside a fill that holds it,
    // and answers only once that sample is out. The filter's state-change lock keeps other
    // state changes and the connection (the filter still reads as active) as they are.
    if (connected) {
        HRESULT hr = S_OK;
        if (threadExists()) {
            hr = sendCommand(WorkerCommand::Stop);
            if (FAILED(hr))
                return hr;
            hr = sendCommand(WorkerCommand::Exit);
            if (FAILED(hr))
                return hr;
            joinThread();
        }
    }
    return S_OK;
}

DWORD PushPinBase::threadBody()
{
    while (waitForCommand() != WorkerCommand::Init)
        reply(E_UNEXPECTED);

    const HRESULT started = onThreadStart();
    if (FAILED(started)) {
        onThreadEnd();
        reply(started);
        return 1;
    }
    reply(S_OK);

    for (;;) {
        const WorkerCommand command = waitForCommand();
        if (command == WorkerCommand::Pause || command == WorkerCommand::Run) {
            reply(S_OK);
            pushLoop();
        } else if (command == WorkerCommand::Stop) {
            reply(S_OK);
        } else if (command == WorkerCommand::Exit) {
            reply(S_OK);
            break;
        } else {
            reply(E_NOTIMPL);
        }
    }
    return FAILED(onThreadEnd()) ? 1 : 0;
}

HRESULT PushPinBase::pushLoop()
{
    onStartPush();
    for (;;) {
        WorkerCommand command = WorkerCommand::Init;
        while (!peekCommand(&command)) {
            IMediaSample *sample = nullptr;
            if (FAILED(takeSample(&sample, nullptr, nullptr, 0)) || !sample) {
                // No buffer: the allocator is decommitted (a Stop is on its way) or every
                // buffer is downstream. Look for a command again shortly.
                platform::sleepMs(1);
                continue;
            }
            const HRESULT filled = fillSample(sample);
            if (filled == S_FALSE) {
                sample->Release();
                sendEndOfStream();
                return S_OK;
            }
            if (FAILED(filled)) {
                sample->Release();
                sendEndOfStream();
                sourceFilter_->notifyEvent(EC_ERRORABORT, filled, 0);
                return filled;
            }
            const HRESULT delivered = sendSample(sample);
            sample->Release();
            if (delivered != S_OK)
                return S_OK; // downstream wants no more: idle until the next command
        }
        if (command == WorkerCommand::Pause || command == WorkerCommand::Run) {
            reply(S_OK);
        } else if (command == WorkerCommand::Stop) {
            return S_FALSE; // threadBody receives the same Stop and answers it
        } else {
            reply(E_UNEXPECTED);
        }
    }
}

} // namespace filters
