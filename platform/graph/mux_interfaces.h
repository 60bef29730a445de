// The AVI multiplexer's and the file writer's interfaces: IConfigAviMux and IFileSinkFilter with
// their published identifiers, and the layer-private byte stream the writer's input pin offers to
// the multiplexer's output pin.
#pragma once

#include "platform/com/unknown.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/graph_types.h"
#include "platform/graph/media_type.h"

#include <cstdint>

inline constexpr CLSID CLSID_AviDest = {
    0xE2510970, 0xF137, 0x11CE, {0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr CLSID CLSID_FileWriter = {
    0x8596E5F0, 0x0DA5, 0x11D0, {0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IConfigAviMux = {
    0x5ACD6AA0, 0xF482, 0x11CE, {0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr IID IID_IFileSinkFilter = {
    0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
// The subtype of an AVI byte stream.
inline constexpr GUID MEDIASUBTYPE_Avi = {
    0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {3E8B7C52-91D4-4F0A-B6E1-5C2A7D9F0B34}: a layer-private identifier.
inline constexpr IID IID_IByteStreamSink = {
    0x3E8B7C52, 0x91D4, 0x4F0A, {0xB6, 0xE1, 0x5C, 0x2A, 0x7D, 0x9F, 0x0B, 0x34}};
// {9A4D2E61-3B7C-4F85-A0D2-6E1B8C5F7A93}: a layer-private identifier.
inline constexpr IID IID_IOutputFileMode = {
    0x9A4D2E61, 0x3B7C, 0x4F85, {0xA0, 0xD2, 0x6E, 0x1B, 0x8C, 0x5F, 0x7A, 0x93}};
// {6C1F0B7E-2D94-4A3B-9E58-B07A1C4D2F66}: a layer-private identifier.
inline constexpr IID IID_IStreamPacing = {
    0x6C1F0B7E, 0x2D94, 0x4A3B, {0x9E, 0x58, 0xB0, 0x7A, 0x1C, 0x4D, 0x2F, 0x66}};

// The multiplexer's settings. Only while the filter is stopped; the graph's threads.
struct IConfigAviMux : IUnknown {
    // The stream (numbered from 0 in the order the input pins connected) whose end ends the
    // file: the other streams' data after it is dropped. -1: none. E_INVALIDARG below -1.
    virtual HRESULT SetMasterStream(LONG stream) = 0;
    virtual HRESULT GetMasterStream(LONG *stream) = 0;
    // TRUE: the file gets the old-style idx1 index (always written by this multiplexer; FALSE is
    // kept and answered, the index is written all the same).
    virtual HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) = 0;
    virtual HRESULT GetOutputCompatibilityIndex(BOOL *oldIndex) = 0;

protected:
    ~IConfigAviMux() = default;
};

// A filter that holds an upstream streaming thread in Receive to keep its inputs in step (the
// multiplexer). Sources stop first and wait for their threads, so the graph calls
// ReleaseStreams on every filter before it stops any: from then until the next Pause from
// Stopped no thread is held there. Any thread; S_OK.
struct IStreamPacing : IUnknown {
    virtual HRESULT ReleaseStreams() = 0;

protected:
    ~IStreamPacing() = default;
};

// The file writer's file. The graph's threads, while stopped.
struct IFileSinkFilter : IUnknown {
    // The UTF-16 path of the file to create at the next Pause; `type` is ignored (may be null).
    // E_POINTER for a null path, E_INVALIDARG for an empty one, VFW_E_NOT_STOPPED while running.
    virtual HRESULT SetFileName(LPCOLESTR path, const AM_MEDIA_TYPE *type) = 0;
    // A copy of the path in task memory (CoTaskMemFree) and, when `type` is given, the input
    // pin's connection type (FreeMediaType). E_FAIL before SetFileName.
    virtual HRESULT GetCurFile(LPOLESTR *path, AM_MEDIA_TYPE *type) = 0;

protected:
    ~IFileSinkFilter() = default;
};

// When the file writer's file takes its name. Outside InPlace the writer fills a temporary file
// beside the target and renames it over the target at Stop; until then a file of that name
// keeps whatever it held, and a killed process leaves it so.
enum class OutputFileMode {
    // The default: the file replaces the target at Stop only after the stream's end has come
    // with no failure (the multiplexer has written a whole film); otherwise it is removed.
    ReplaceWhenEnded,
    // Also at a Stop before the end, when nothing failed: the multiplexer finishes a stopped
    // stream into a shorter whole file, which is then kept.
    ReplaceWhenStopped,
    // Created (truncated) under the target's own name at Pause and written in place.
    InPlace,
    // Removed at Stop whatever came: for a run its owner cancels or finds failed, whose streams
    // may still end normally before the graph stops.
    Discard,
};

// The file writer's choice of mode (layer-private). Any thread; InPlace is read at Pause and
// the others at Stop, so a running writer may still be told to discard its file.
struct IOutputFileMode : IUnknown {
    virtual HRESULT SetOutputFileMode(OutputFileMode mode) = 0;

protected:
    ~IOutputFileMode() = default;
};

// Random access to the file being written, offered by the file writer's input pin to the pin
// connected to it. Valid from the writer's Pause to its Stop (VFW_E_WRONG_STATE otherwise).
// One caller thread at a time (the multiplexer holds its own lock around its calls).
// A failed write is remembered: every later write returns the same failure.
struct IByteStreamSink : IUnknown {
    // Writes all `bytes` at `offset`, growing the file. kHrDiskFull when it cannot grow.
    virtual HRESULT writeAt(std::int64_t offset, const std::uint8_t *data, std::int32_t bytes) = 0;
    // Reads up to `bytes` at `offset`; *got receives how many (0 at the end of the file).
    virtual HRESULT readAt(std::int64_t offset, std::uint8_t *data, std::int32_t bytes,
                           std::int32_t *got) = 0;
    // The file's size in bytes.
    virtual HRESULT size(std::int64_t *bytes) = 0;

protected:
    ~IByteStreamSink() = default;
};
