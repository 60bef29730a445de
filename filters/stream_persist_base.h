// StreamPersistBase: IPersistStream's Load and Save with a version number, and the persisted
// integer text format.
#pragma once

#include "platform/graph/persist_stream.h"

namespace filters {

// A mix-in for a filter that saves its settings. The derived class supplies GetClassID,
// IsDirty, GetSizeMax and the IUnknown methods (forwarded to its owner), and its own data
// through writeOwnData/readOwnData. Save writes softwareVersion() first; Load reads it back into
// the version field first. Neither takes a lock: the derived class guards its own data.
class StreamPersistBase : public IPersistStream {
public:
    StreamPersistBase() = default;

    HRESULT Load(IStream *stream) override;
    // On success the dirty flag becomes !clearDirty.
    HRESULT Save(IStream *stream, BOOL clearDirty) override;

    // The hooks, in their order.
    virtual int softwareVersion();                 // 0
    virtual int maxSize();                         // 0; for the derived GetSizeMax
    virtual HRESULT writeOwnData(IStream *stream); // S_OK
    virtual HRESULT readOwnData(IStream *stream);  // S_OK

    // An integer as UTF-16 text: the decimal number padded with leading zeros to 11 characters
    // (a minus sign counts as one), then a space: 12 characters, 24 bytes. The stream's failure
    // is returned; a short write is STG_E_MEDIUMFULL.
    static HRESULT writeInteger(IStream *stream, int value);
    // Reads an optional '-' and digits, one character at a time, up to a space, tab, carriage
    // return, line feed or zero character (consumed). VFW_E_INVALID_FILE_FORMAT for any other
    // character, for a number outside the 32-bit range, and at the end of the stream; the
    // stream's own failure as it is. `value` is set only on success.
    static HRESULT readInteger(IStream *stream, int &value);

    bool isDirtyFlag() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    int loadedVersion() const { return version_; }

protected:
    ~StreamPersistBase() = default;

private:
    bool dirty_ = false;
    int version_ = 0;
};

} // namespace filters
