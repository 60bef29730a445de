// The fuzz targets' bodies, shared by the libFuzzer binaries and the replay test that runs kept
// inputs through them with the ordinary compiler.
#pragma once

#include "platform/com/hresult.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// What one input made a target do, so that a replay of known-good inputs can tell a harness
// that no longer reaches the code from one that does.
struct FuzzRun {
    HRESULT opened = E_FAIL; // the open or first read's result
    int units = 0;           // frames decoded, sound blocks read, or integers read
    bool loaded = false;     // persistence: a whole filter Load succeeded; project: it read whole
};

// Each one opens (or loads) what the bytes describe, works through a bounded part of it and
// checks the readers' documented promises on the way; a broken promise aborts the process,
// which both libFuzzer and the test runner report as a crash.
FuzzRun runVideoReader(const uint8_t *data, size_t size);
FuzzRun runSoundReader(const uint8_t *data, size_t size);
FuzzRun runPersistStream(const uint8_t *data, size_t size);
FuzzRun runProjectReader(const uint8_t *data, size_t size);

// libFuzzer's entry points: always 0 (every input may stay in the corpus).
int fuzzOneVideoReader(const uint8_t *data, size_t size);
int fuzzOneSoundReader(const uint8_t *data, size_t size);
int fuzzOnePersistStream(const uint8_t *data, size_t size);
int fuzzOneProjectReader(const uint8_t *data, size_t size);

} // namespace fuzz
