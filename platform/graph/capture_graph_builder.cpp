// The capture graph builder object: its identity, its graph and the output file.
#include "platform/graph/capture_graph_builder.h"

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/graph/capture_graph_builder_impl.h"

namespace platform {
namespace {

// Hands out capture graph builder objects, holds the graph each one works on, and sets up the
// writing end of an AVI graph. The graph is either given through SetFiltergraph or made on first
// need by graphOrNew, and once present it is not replaced. SetOutputFileName takes its own
// reference from graphOrNew, adds a multiplexer and a file writer to that graph and connects them,
// taking out again what it added if a step fails. The graph pointer is the only state that
// changes, and lock_ is held just while it is read or set.
template <class T>
HRESULT createObject(REFCLSID clsid, REFIID iid, ComPtr<T> &object)
{
    void *raw = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &raw);
    // `raw` is cast unchecked, so `iid` must be the identifier of T's own interface. attach takes
    // over the reference that creation returned.
    object.attach(SUCCEEDED(hr) ? static_cast<T *>(raw) : nullptr);
    // Success with a null pointer becomes E_FAIL, so callers may use `object` after any success.
    if (SUCCEEDED(hr) && !object)
        return E_FAIL;
    return hr;
}

HRESULT createBuilder(bool second, REFIID iid, void **out)
{
    *out = nullptr;
    if (!aviWritingAvailable())
        return REGDB_E_CLASSNOTREG;
    ComPtr<CaptureGraphBuilder> builder = makeComObject<CaptureGraphBuilder>(second);
    if (!builder)
        return E_OUTOFMEMORY;
    // The local reference goes away on return: an `iid` the builder does not answer destroys it
    // here, otherwise the caller's reference keeps it alive.
    return builder->QueryInterface(iid, out);
}

} // namespace

HRESULT CaptureGraphBuilder::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // Both inherited interfaces have an IUnknown base of their own, so one fixed pointer must
    // answer for identity; comparisons such as sameObject rely on it.
    if (iid == IID_IUnknown)
        return handOut(identity(), out);
    if (!second_ && iid == IID_ICaptureGraphBuilder)
        return handOut(static_cast<ICaptureGraphBuilder *>(this), out);
    if (second_ && iid == IID_ICaptureGraphBuilder2)
        return handOut(static_cast<ICaptureGraphBuilder2 *>(this), out);
    return noInterface(out);
}

ComPtr<IGraphBuilder> CaptureGraphBuilder::graphOrNew(HRESULT *result)
{
    // Held across the test and the creation, so that two threads cannot each make a graph. A
    // failed creation leaves graph_ empty and the next call tries again.
    std::lock_guard lock(lock_);
    *result = S_OK;
    if (!graph_)
        *result = createObject(CLSID_FilterGraph, IID_IGraphBuilder, graph_);
    return graph_;
}

// Has to come before any call that needs a graph: after GetFiltergraph has made one, this returns
// E_UNEXPECTED.
HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder *graph)
{
    if (!graph)
        return E_POINTER;
    std::lock_guard lock(lock_);
    if (graph_)
        return E_UNEXPECTED;
    graph_.reset(graph);
    return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(IGraphBuilder **graph)
{
    if (!graph)
        return E_POINTER;
    *graph = nullptr;
    HRESULT hr = S_OK;
    ComPtr<IGraphBuilder> held = graphOrNew(&hr);
    if (FAILED(hr))
        return hr;
    *graph = held.detach();
    return S_OK;
}

HRESULT CaptureGraphBuilder::SetOutputFileName(const GUID *type, LPCOLESTR file, IBaseFilter **mux,
                                               IFileSinkFilter **sink)
{
    // Cleared ahead of the argument checks, so that every failure return leaves null outputs.
    if (mux)
        *mux = nullptr;
    if (sink)
        *sink = nullptr;
    if (!type || !file)
        return E_POINTER;
    // TODO(capture graph builder): other containers (and a multiplexer named by its class)
    // once the layer has a multiplexer for them.
    if (*type != MEDIASUBTYPE_Avi)
        return E_INVALIDARG;

    HRESULT hr = S_OK;
    // A graph made here stays with the builder even when a later step fails.
    ComPtr<IGraphBuilder> graph = graphOrNew(&hr);
    if (FAILED(hr))
        return hr;
    ComPtr<IBaseFilter> muxFilter, writer;
    ComPtr<IFileSinkFilter> fileSink;
    // Nothing has joined the graph yet, so a plain return is enough and the local pointers release
    // what was made.
    if (FAILED(hr = createObject(CLSID_AviDest, IID_IBaseFilter, muxFilter)) ||
        FAILED(hr = createObject(CLSID_FileWriter, IID_IBaseFilter, writer)) ||
        FAILED(hr = writer.queryInterface(IID_IFileSinkFilter, fileSink)))
        return hr;

    // These record what `fail` has to take out: if adding the writer fails, only the multiplexer
    // is removed; if naming the file fails, both are.
    bool muxAdded = false, writerAdded = false;
    auto fail = [&](HRESULT failure) {
        // Leaving the graph also breaks whatever connection was made.
        if (writerAdded)
            graph->RemoveFilter(writer.get());
        if (muxAdded)
            graph->RemoveFilter(muxFilter.get());
        return failure;
    };
    if (FAILED(hr = graph->AddFilter(muxFilter.get(), u"AVI Mux")))
        return fail(hr);
    muxAdded = true;
    if (FAILED(hr = graph->AddFilter(writer.get(), u"File Writer")))
        return fail(hr);
    writerAdded = true;
    if (FAILED(hr = fileSink->SetFileName(file, nullptr)))
        return fail(hr);

    using namespace capture_pins;
    // PinWish asks for unconnected pins by default, so only free ones are listed here.
    const std::vector<ComPtr<IPin>> outs = pinsFitting(muxFilter.get(), PinWish{PINDIR_OUTPUT});
    const std::vector<ComPtr<IPin>> ins = pinsFitting(writer.get(), PinWish{PINDIR_INPUT});
    if (outs.empty() || ins.empty())
        return fail(E_FAIL);
    if (FAILED(hr = graph->Connect(outs.front().get(), ins.front().get())))
        return fail(hr);

    // Filled in only after the last step that can fail. detach passes the local reference to the
    // caller; without a `mux` argument it is released on return.
    if (mux)
        *mux = muxFilter.detach();
    if (sink)
        *sink = fileSink.detach();
    return S_OK;
}

// TODO(capture graph builder): stream control, capture-file preallocation and copying; neither
// program asks for them, so they answer E_NOTIMPL.
HRESULT CaptureGraphBuilder::ControlStream(const GUID *, IBaseFilter *, REFERENCE_TIME *, REFERENCE_TIME *,
                                           WORD, WORD)
{
    return E_NOTIMPL;
}

HRESULT CaptureGraphBuilder::ControlStream(const GUID *, const GUID *, IBaseFilter *, REFERENCE_TIME *,
                                           REFERENCE_TIME *, WORD, WORD)
{
    return E_NOTIMPL;
}

HRESULT CaptureGraphBuilder::AllocCapFile(LPCOLESTR, DWORDLONG) { return E_NOTIMPL; }

HRESULT CaptureGraphBuilder::CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress *)
{
    return E_NOTIMPL;
}

HRESULT createCaptureGraphBuilder(REFIID iid, void **out) { return createBuilder(false, iid, out); }

HRESULT createCaptureGraphBuilder2(REFIID iid, void **out) { return createBuilder(true, iid, out); }

} // namespace platform
