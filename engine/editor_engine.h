// EditorEngine: the editor's one engine object, holding every piece of state that outlives a
// window message, and the declarations of all its operations.
//
// The object is declared here once; its operations are defined in the folder of the subsystem
// that owns them (engine/, sequences/, render/), each file named after its subsystem.
//
// Threads that touch the engine:
//   UI        the user-interface thread: every command, every graph build, run, stop, release;
//   playback  the playback thread (one per opened video): the video reader and the steps;
//   pump      the frame source's streaming thread, in the display or the compression graph;
//   feeder    the audio source's streaming thread, in the display or the compression graph.
// Apart from fpsTestLock and soundLock (see there), no lock guards the fields. The events and
// the posted messages order the accesses; a field that more than one thread touches while the
// others run is an std::atomic, and its comment names those threads. Relaxed loads and stores
// are enough for the single-word handshakes (a change takes effect at the other thread's next
// use); the end-of-stream handshake of streamFinished and playbackStreamFinished uses exchange.
//
// Ownership: every graph interface the engine holds a reference of is a ComPtr, and the video
// and sound readers are unique_ptrs. The operations that obtain them release them again
// (releaseDisplayGraph, releaseCompressionGraph, releaseSoundCapture, the video stream's
// teardown, finishSequencePlayback), so each graph goes in the order its release prescribes;
// what is still held when the engine is destroyed goes with it. The few raw interface
// pointers left are borrowed: the filter the graph holds (displayFrameSource and its kin).
#pragma once

#include "engine/clock_ms.h"
#include "engine/display_rest.h"
#include "engine/pacing_clock.h"
#include "engine/picture_placement.h"
#include "engine/pixel_buffer.h"
#include "engine/player_state.h"
#include "engine/shared_event_slot.h"
#include "engine/signature_strip.h"
#include "engine/sound_format.h"
#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/window/message.h"
#include "sequences/font_choice.h"
#include "sequences/new_sequence_settings.h"
#include "sequences/play_list.h"
#include "sequences/sequence.h"
#include "sequences/sequence_list.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class Event;
class ListView;
class SoundReader;
class Thread;
class VideoReader;
} // namespace platform

// Graph interfaces kept by the engine; the graph services declare them.
struct IBaseFilter;
struct ICaptureGraphBuilder;
struct IConfigAviMux;
struct IFileSinkFilter;
struct IGraphBuilder;
struct IMediaControl;
struct IPin;

struct RenderRequest;

// Capacity of videoPath including the terminator; longer paths are refused, never cut.
inline constexpr std::size_t kVideoPathCapacity = 260;

// A position on the screen, in pixels. Aligned as one 64-bit word so that std::atomic of it is
// lock-free with every compiler (clang would otherwise call libatomic).
struct alignas(8) ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What the engine does with the video beyond showing it. One value at a time: the shell never
// records, replays and renders together.
enum class PlaybackMode : std::uint8_t {
    Preview,          // the plain preview: nothing is recorded, replayed or rendered
    Recording,        // a recording runs and is not paused
    RecordingPaused,  // the running recording is paused
    SequencePlayback, // recorded sequences are played back in the editor
    Render,           // the chosen sequences are rendered into a file
};

// The engine's fields, grouped by what they serve. Each group says which threads touch its
// fields; the comment at a field says more where one field differs from its group. The groups
// are bases of EditorEngine, so that its operations and every caller name a field as before
// (engine.frameReadyEvent); they hold data only and have no operations of their own.

// The video stream and the playback thread that owns it.
//
// The platform's video reader stands for the whole chain of the drawing surface, the multimedia
// stream with its two views, the primary video stream, its surface view and the frame sample: it
// opens the file, reports size, time per frame and duration, decodes the next frame into its own
// 32-bit X8R8G8B8 buffer, seeks, and lends that buffer with its row pitch (surfacePitch, in the
// output frame). Created and deleted on the playback thread; between the set-up and the teardown
// the UI thread also uses it for seekToFrame and the pump for the journal replay's seeks (the
// reader serialises the calls).
//
// The four events are created by startPlaybackThread (UI) before the thread starts and closed by
// stopVideoSource after it has ended; in between they are only set and waited on (playback, pump,
// UI). All auto-reset. timePerFrame and frameCount are written by the set-up before
// sourceReadyEvent is set and read afterwards.
struct VideoStreamFields {
    std::unique_ptr<platform::VideoReader> videoReader;
    std::shared_ptr<platform::Event> quitEvent;         // ends the playback thread
    std::shared_ptr<platform::Event> frameRequestEvent; // asks for one playback step
    std::array<platform::Event *, 2> threadWaitSet{};   // (quitEvent, frameRequestEvent)
    std::shared_ptr<platform::Event> frameReadyEvent;   // a step has put a frame in frameBitmap
    std::shared_ptr<platform::Event> sourceReadyEvent;  // the set-up has ended, well or not
    std::unique_ptr<platform::Thread> playbackThread;   // none while no video stream exists
    std::array<char, kVideoPathCapacity> videoPath{};   // UTF-8, NUL-terminated
    std::int64_t timePerFrame = 0;                      // 100-ns units
    std::int64_t frameCount = 0;                        // duration / timePerFrame, truncated
};

// The output frame: its shape, the composed picture and the signature strip.
//
// Written by the UI before an open (setOutputGeometry) and by the set-up; fixed while the video
// is open. frameBitmap is rewritten by each playback step and read by the pump after
// frameReadyEvent (or, in plain preview, without waiting, as a possibly torn copy).
struct OutputFrameFields {
    std::int32_t orientation = 0; // OR_* mode 0 to 7
    bool signatureOn = false;
    std::int32_t frameWidth = 0; // also the bitmap's row length in pixels
    std::int32_t frameHeight = 0;
    PixelBuffer signatureBitmap; // frameWidth x 16
    std::uint32_t *signatureBits = nullptr;
    std::int32_t videoHeight = 0;
    std::int32_t videoWidth = 0;
    std::int32_t surfacePitch = 0; // bytes per row of the reader's locked frame
    std::uint32_t *frameBits = nullptr;
    PixelBuffer frameBitmap; // frameWidth x frameHeight, bottom-up
    // Where the picture lies inside VideoWindow. UI writes; the pump's pointer capture reads
    // it only while recording, when nothing places the window.
    PicturePlacement placement;
    // The signature strip's text (UTF-8): the maker's name and web address. A setting for the
    // run; the UI thread may change it while no video is open, the set-up reads it.
    std::string signatureText = kDefaultSignatureText;
};

// The player: its state, position, rates and pacing, the fps test and the windows it reports
// to. Shared by the UI (player operations), the playback thread (steps) and the pump (journal
// replay, sequence starts and ends) without a lock: every field more than one of them writes is
// an std::atomic, and its comment names the threads.
struct PlayerFields {
    // PS_* (or EV_RATE / EV_RESUME for one replayed step). UI (player operations), playback
    // (steps), pump (journal replay, sequence ends), feeder (end of a playback).
    std::atomic<std::int32_t> playerState{0};
    // Set once by attachWindows. The playback thread posts to positionSlider and mainWindow.
    HWND videoWindow = nullptr;
    HWND positionSlider = nullptr;
    HWND mainWindow = nullptr;
    // Samples per second of the display and compression graphs. UI (dialog, player
    // operations), playback (set-up, fps test), pump and feeder (title and block counts).
    std::atomic<float> outputFps{0.0f};
    // Video frames advanced per output frame: chosenFps / outputFps. UI and pump (replayed rate
    // changes) write, playback reads.
    std::atomic<float> speedRatio{0.0f};
    // Playing frame rate, 1 to 50. UI and pump (replay) write and read.
    std::atomic<std::int32_t> chosenFps{0};
    // Output frames since play (or the current sequence's recorded part) began: the journal's
    // time base. Pump and playback (catch-up) count it; UI resets and stamps events with it.
    std::atomic<std::uint32_t> sequenceFrameIndex{0};
    // Position of the video in frames. UI (seek), playback (steps), pump (replay, sequence
    // start).
    std::atomic<std::uint32_t> currentFrame{0};
    // The next playback step restarts the pacing clock. UI sets, playback clears.
    std::atomic<bool> pacingResetRequest{false};
    // The next step restarts the pacing clock unless a render runs. UI sets, playback clears.
    std::atomic<bool> holdRequest{false};
    // The next step fetches one frame and restarts the frame accumulator. UI and pump set,
    // playback clears.
    std::atomic<bool> refreshRequest{false};
    // The playback step's pacing state; playback only.
    PacingClock pacing;
    // The clock the pacing reads: clockMs, the performance counter in milliseconds. Read by
    // the playback step; replaced only before the playback thread starts (tests give it a
    // clock of their own so that pacing needs no sleeping). Its readings must not be 0.
    std::function<std::int64_t()> clockSource = clockMs;
    // The fps MAX test runs. UI writes, playback reads.
    std::atomic<bool> fpsTestRunning{false};
    // The window told about fps test progress. UI writes (setFpsTest), playback posts to it.
    std::atomic<HWND> fpsTestWindow{nullptr};
    // Result of the fps MAX test. Playback (fps test) writes, UI reads.
    std::atomic<float> recommendedFps{0.0f};
    // Held by the playback thread while a test step lowers the rate or finishes the test, and by
    // the UI while it starts or stops the test: once a stop has returned, no step of the test
    // can still change the rate or the player state the user sets next.
    std::mutex fpsTestLock;
};

// The playback mode and the five flags the other threads read of it. setPlaybackMode alone
// writes them (engine/playback_mode.cpp), from the mode: recordingActive for Recording,
// recordingSuspended for RecordingPaused, playingSequences for SequencePlayback, and
// renderingVideo and renderingAudio for Render, except that each render stream clears its own
// flag at its end (endRenderStream) while the mode stays Render until stopRender. UI sets the
// mode; the pump or the feeder, whichever ends a sequence playback last, sets it back to
// Preview. Playback, pump and feeder read the flags.
struct PlaybackModeFields {
    std::atomic<PlaybackMode> playbackMode{PlaybackMode::Preview};
    std::atomic<bool> recordingActive{false}; // never set together with recordingSuspended
    std::atomic<bool> recordingSuspended{false};
    std::atomic<bool> playingSequences{false};
    // Video and sound samples go to the compression graph; playback reads renderingVideo.
    std::atomic<bool> renderingVideo{false};
    std::atomic<bool> renderingAudio{false};
};

// Recording and the sequence list. The UI thread records and edits the list; the pump and the
// playback thread append to the recording sequence's cursor track while recordingActive.
struct RecordingFields {
    // The sequence being recorded, or the last one recorded. UI writes; pump and playback read.
    std::atomic<Sequence *> recordingSequence{nullptr};
    // Owns the sequence recordingSequence points to from startRecording until endRecording
    // files it in sequenceList; empty otherwise. UI only.
    std::unique_ptr<Sequence> unfiledSequence;
    SequenceList sequenceList;        // UI only
    std::int32_t sequenceCounter = 0; // number of the last sequence started since the open; UI
    // playerState when the recording pause began. UI only.
    std::int32_t stateBeforeRecordingPause = 0;
    // VideoWindow's client origin on the screen, as takeVideoWindowOrigin last found it. UI
    // writes; pump and playback (recordCursor) read.
    std::atomic<ScreenPoint> videoWindowOrigin{};
};

// The output of a set of sequences, played back or rendered: which sequence is current, its
// title card, its pointer pictures and the journal replay. The UI thread prepares the set and
// starts the first sequence before the graph runs; from then on the pump starts the others and
// replays their journals, and the feeder follows with their sound.
struct SequenceOutputFields {
    PlayList playList; // UI writes before a playback or render; pump and feeder read during it
    // Sequences of the set not yet started. UI, pump (sequence starts).
    std::atomic<std::int32_t> sequencesToStart{0};
    // Size of the set. UI writes; pump and feeder restore the other counters from it.
    std::atomic<std::int32_t> playListCount{0};
    // Sound tracks of the set not yet started. UI, pump, feeder.
    std::atomic<std::int32_t> soundTracksToStart{0};
    // Position, within the set, of the sequence being output. Pump, UI (resets).
    std::atomic<std::int32_t> currentSequenceIndex{0};
    // The Sequence being played or rendered (a listed one), or none. UI and pump (sequence
    // starts) write; pump and feeder read.
    std::atomic<Sequence *> currentSequence{nullptr};
    // Next event of the current sequence's journal to apply, or kNoJournalPosition. Pump, and
    // the sequence start.
    std::atomic<std::int64_t> journalCursor{kNoJournalPosition};
    // playerState saved before an EV_RATE event is applied. Pump only.
    std::int32_t stateBeforeRate = 0;
    // Title-card frames still to output. Pump and sequence start write, playback reads.
    std::atomic<std::int32_t> titleFramesLeft{0};
    // The current title card picture and its owner, the current pointer's hot spot, and its
    // 32 x 32 mask (white 0x00FFFFFF or black 0) and picture. Replaced by the sequence start,
    // which runs on the UI thread for the first sequence (before the graph runs) and on the
    // pump for the others; read by the pump.
    std::uint32_t *titleCardBits = nullptr;
    PixelBuffer titleCardBitmap;
    std::int32_t cursorHotX = 0;
    std::int32_t cursorHotY = 0;
    PixelBuffer cursorMask;
    PixelBuffer cursorImage;
    // The sequence playback window. UI writes while it is open; pump and feeder post to it.
    std::atomic<HWND> playbackWindow{nullptr};
    // Set by the pump at each pass. The UI thread stores a fresh auto-reset event before it
    // starts a sequence playback and waits on it once; the pump loads it for every sample.
    SharedEventSlot pumpPassEvent;
    // One of the two streams of a render or of a sequence playback has ended. Pump and feeder
    // test and change them with exchange, so exactly one of the two posts the end message.
    std::atomic<bool> streamFinished{false};
    std::atomic<bool> playbackStreamFinished{false};
};

// The sound-capture graph of a recording. UI only: builder, graph, device, multiplexer, its
// configuration (held only while the build switches on the compatibility index) and file
// writer, and the position of the chosen audio input device.
struct SoundCaptureFields {
    ComPtr<ICaptureGraphBuilder> captureBuilder;
    ComPtr<IGraphBuilder> captureGraph;
    ComPtr<IBaseFilter> captureDevice;
    ComPtr<IBaseFilter> captureMux;
    ComPtr<IConfigAviMux> captureMuxConfig;
    ComPtr<IFileSinkFilter> captureSink;
    std::int32_t audioDeviceIndex = 0;
};

// The sound of a set of sequences, fed block by block to the audio source.
//
// The platform's sound reader stands for the multimedia stream with its primary audio stream,
// audio view, audio data object and sample: it opens a sound-track file and reads 4096-byte
// blocks converted to soundFormat. soundLock serialises closing it against the feeder; the
// reader, the buffer and the index are touched under that protocol by the feeder and by the UI
// thread (first sequence, end of a playback).
struct SoundFeedFields {
    SoundFormat soundFormat; // set by resetPlayer; read by the feeder while a playback runs
    std::mutex soundLock;
    std::unique_ptr<platform::SoundReader> soundReader;
    std::array<std::uint8_t, kSoundBlockBytes> soundBuffer{};
    // Index, within the set, of the sequence whose sound is being fed. Feeder, UI.
    std::atomic<std::int32_t> soundTrackIndex{0};
    // Bytes of silence still due for the current title card, and of sound for the current
    // recorded part: the sound of a sequence ends where its pictures end, inside a block when
    // it comes to that. Feeder; UI for the first sequence.
    std::atomic<std::int64_t> titleSoundBytesLeft{0};
    std::atomic<std::int64_t> soundBytesLeft{0};
    // Output frames, titles included, of the sequences whose sound has been started: where the
    // next one's sound begins in the film. Feeder; UI for the first sequence.
    std::atomic<std::int64_t> soundStartFrame{0};
};

// The display graph and its rests. The graph is built, run, stopped and released on the UI
// thread; the fps test also runs and stops it from the playback thread (applyOutputFps).
struct DisplayGraphFields {
    ComPtr<IGraphBuilder> displayGraph;
    IBaseFilter *displayFrameSource = nullptr; // borrowed: the graph holds its reference
    IBaseFilter *displayAudioSource = nullptr; // borrowed: the graph holds its reference
    ComPtr<IPin> displayAudioPin;              // the audio source's output pin, kept until the release
    // Bumped whenever what the display shows may change: every run or stop of the display graph
    // and every player operation that moves the video while paused. UI and playback (the fps
    // test's applyOutputFps) bump it; playback reads it to start its count of idle steps over,
    // UI to refuse a rest asked for before the change.
    std::atomic<std::uint32_t> displayChanges{0};
    // The display graph is paused because a paused plain preview has nothing new to show (see
    // restDisplay). UI and playback (run and stop during the fps test) write, UI reads.
    std::atomic<bool> displayResting{false};
    // The playback step's count of idle steps; playback only.
    DisplayRestWatch restWatch;
};

// A render: its progress and the end of its two streams. UI sets the fields before the
// compression graph runs; the pump and the feeder count and end their streams.
struct RenderFields {
    // The render progress dialog. UI writes; pump and feeder post to it.
    std::atomic<HWND> progressWindow{nullptr};
    std::int64_t videoFramesTotal = 0; // UI only
    // Video samples delivered during a render. UI resets, pump counts, feeder reads.
    std::atomic<std::int64_t> framesRendered{0};
    // Sound blocks delivered during a render. Feeder counts, pump reads, UI resets.
    std::atomic<std::uint32_t> audioBlocksRendered{0};
    // Progress units of a render. UI writes before the graph runs; pump and feeder read.
    std::atomic<std::uint32_t> progressTotal{0};
    // A render stream has filled its last sample. Its compressor is stopped, and its part of the
    // end handshake taken, at the stream's next fill: by then the last sample has gone through
    // the compressor instead of reaching it stopped. Each stream its own; UI resets both.
    std::atomic<bool> videoEndPending{false};
    std::atomic<bool> soundEndPending{false};
};

// The compression graph. UI only, except that the pump stops videoCompressor and the feeder
// stops audioCompressor at their stream's end.
struct CompressionGraphFields {
    ComPtr<ICaptureGraphBuilder> compressionBuilder;
    ComPtr<IGraphBuilder> compressionGraph;
    ComPtr<IBaseFilter> videoCompressor;
    ComPtr<IBaseFilter> audioCompressor;
    ComPtr<IBaseFilter> compressionMux;
    ComPtr<IBaseFilter> compressionWriter;
    IBaseFilter *compressionFrameSource = nullptr; // borrowed: the graph holds its reference
    IBaseFilter *compressionAudioSource = nullptr; // borrowed: the graph holds its reference
    // The pins of the five connections, output then input of each.
    ComPtr<IPin> frameSourceOutPin;
    ComPtr<IPin> videoEncoderInPin;
    ComPtr<IPin> videoEncoderOutPin;
    ComPtr<IPin> muxVideoInPin;
    ComPtr<IPin> audioSourceOutPin;
    ComPtr<IPin> audioEncoderInPin;
    ComPtr<IPin> audioEncoderOutPin;
    ComPtr<IPin> muxAudioInPin;
    ComPtr<IPin> muxOutPin;
    ComPtr<IPin> writerInPin;
    ComPtr<IMediaControl> compressionControl;
};

class EditorEngine : public VideoStreamFields,
                     public OutputFrameFields,
                     public PlayerFields,
                     public PlaybackModeFields,
                     public RecordingFields,
                     public SequenceOutputFields,
                     public SoundCaptureFields,
                     public SoundFeedFields,
                     public DisplayGraphFields,
                     public RenderFields,
                     public CompressionGraphFields {
public:
    // Constructs only the empty sequence list: every other field starts at its zero, none,
    // false or empty value by its own initialiser.
    EditorEngine();
    // Destroys the listed sequences.
    ~EditorEngine();
    EditorEngine(const EditorEngine &) = delete;
    EditorEngine &operator=(const EditorEngine &) = delete;

    // ==== Operations ============================================================================
    // All run on the UI thread unless said otherwise; none throws.

    // -- Engine object and video stream (engine/editor_engine.cpp, engine/video_source.cpp) --

    // -- Playback mode (engine/playback_mode.cpp) -------------------------------------------

    // Any thread (see playbackMode): stores the mode, then the five flags it implies, those
    // that turn off before those that turn on.
    void setPlaybackMode(PlaybackMode mode);
    // Pump (video) or feeder (sound): this render stream has filled its last sample; clears its
    // flag, renderingVideo or renderingAudio. The mode stays Render.
    enum class RenderStream { Video, Sound };
    void endRenderStream(RenderStream stream);

    // Puts the player and recording fields back to their start values. Leaves the video
    // stream, the output frame, the frame rates and the display graph alone.
    void resetPlayer();
    // Stores the windows the engine draws into, updates and reports to. Once, at start-up.
    // (The main window is this platform's addition: the playback thread posts to it.)
    void attachWindows(HWND videoWindowHandle, HWND positionSliderHandle, HWND mainWindowHandle);
    // resetPlayer, then startPlaybackThread, whose result it returns. After 0 the caller
    // waits on sourceReadyEvent.
    int openVideoSource(const char *path);
    // Copies the path, creates the four events (frameRequestEvent, quitEvent, frameReadyEvent,
    // sourceReadyEvent: auto-reset, clear) and starts the playback thread: 0. The thread always
    // sets sourceReadyEvent once its set-up has ended, well or not. A playback thread that still
    // exists is ended first (stopVideoSource), so there is never more than one. -1 for a null
    // path or one that does not fit videoPath (the shell refuses such paths before), with
    // nothing started or stopped; -1 too when the system cannot start a thread, with the events
    // closed again (none), so that nobody waits for a set-up that never runs.
    int startPlaybackThread(const char *path);
    // Ends the playback thread: waits 500 ms for it, then, for as long as it runs, sets
    // quitEvent and waits 500 ms again; so it always takes at least 500 ms. Then closes the
    // thread and the four events (all none afterwards). Nothing when there is no thread. 0.
    // The frame pump must not run any more (the display graph is stopped first).
    int stopVideoSource();
    // Whether the file can be opened as a video, in a scratch reader of its own: S_OK when it
    // can, the reader's failure otherwise (see platform::VideoReader::open); E_INVALIDARG for a
    // null path or one that does not fit videoPath.
    HRESULT probeVideoFile(const char *path);
    // Playback thread: the set-up of the video stream; 0 or the failure code. The reader stands
    // for several steps whose codes therefore cannot occur (1, 2, 4, 5, 7, 8, 11, 12, 13); the
    // others: 3 the reader cannot be created; 6 the file cannot be opened as a video (also for
    // a videoPath without its terminator); 9 no frame size; 10 a picture that no 32-bit frame
    // can hold (the reader's DDERR_TOOBIGSIZE, or an output frame without pixels or too big,
    // such as a turned picture with the signature on a video of 16 rows or fewer); 14 no time
    // per frame; 15 no duration; 17 the reader's buffer cannot be locked. Whatever was made
    // before a failure stays for the teardown.
    int setUpVideoStream();
    // Playback thread: releases whatever the set-up created (the reader). The output frame
    // stays until the next set-up.
    void tearDownVideoStream();

    // -- Playback loop and pacing (engine/player_operations.cpp, engine/playback_step.cpp) --

    void play();
    void pause();
    void stop();
    void stepBack();
    void stepForward();
    // Ignored unless 1 <= fps <= 50.
    void setFrameRate(std::int32_t fps);
    // Moves the video to the frame (its low 32 bits become currentFrame) and decodes it;
    // returns the status of the decode (E_UNEXPECTED while no video stream exists). Does not
    // change playerState. Between the set-up and the teardown only (UI thread).
    HRESULT seekToFrame(std::int64_t frame);
    void holdPlayback();
    void requestPacingReset();
    // Gives the display graph's frame source the duration of one output frame at outputFps.
    // Also called on the playback thread by the fps test.
    void applyOutputFps();
    // Playback thread: one playback step per frameRequestEvent. Posts the position to
    // positionSlider and the main window, the frame statistics, ID_TERMINATE past the last
    // frame and the fps test's progress; composes the frame and sets frameReadyEvent.
    void playbackStep();
    // Playback thread: catches up count missed output frames.
    void catchUp(std::int64_t count);
    // Pump: applies the journal events that are due at sequenceFrameIndex.
    void replayJournalStep();

    // -- Frame composition (engine/frame_composition.cpp); playback thread ------------------

    // Copies the reader's current picture into frameBits by orientation and lays the strip over
    // the bottom 16 rows when signatureOn. Allocates nothing.
    void composeFrame();
    // Makes signatureBitmap frameWidth x 16 and draws signatureText into it (see
    // drawSignatureStrip); signatureBits stays none when the strip cannot be made.
    void buildSignatureStrip();

    // -- Pointer capture (engine/cursor_capture.cpp) -------------------------------------------

    // Pump or playback (catch-up): appends the pointer position of this output frame to the
    // recording sequence's cursor track: the pointer's screen position less videoWindowOrigin,
    // mapped through placement to output-frame pixels with y counted upwards, or (0, 0) unless
    // strictly inside the picture. Nothing without a recording sequence. Touches no widget.
    void recordCursor();
    // UI: stores VideoWindow's client origin on the screen in videoWindowOrigin (0, 0 when
    // videoWindow names no widget). recordCursor runs on threads that may not ask the window
    // itself, so the recording takes the origin whenever it becomes active, when the pointer is
    // confined to the window and the window cannot move.
    void takeVideoWindowOrigin();
    // Sets cursorHotX/Y from the hot-spot table; an id without a hot spot there leaves them.
    void setCursorHotSpot(std::int32_t cursorId);

    // -- Sequence playback window (engine/playback_window.cpp) --------------------------------

    void fitVideoWindow(HWND host);
    void fitPlaybackVideo(HWND host);
    void showDisplayVideo();
    // Returns an interrupted or finished replay's state to its start.
    void resetSequencePlayback();

    // -- Output frame rate (engine/output_frame_rate.cpp) --------------------------------------

    void setFpsTest(bool on, HWND window);

    // -- Open-dialog preview (engine/open_preview.cpp) -----------------------------------------

    // Stores the shape of the output frame for the next open of a video stream.
    void setOutputGeometry(std::int32_t orientationMode, std::int32_t width, std::int32_t height,
                           bool signature);

    // -- Sequence list (sequences/sequence_list_operations.cpp) ---------------------------------

    // Unlinks and frees the sequence at the position; its sound-track file stays.
    void deleteSequence(std::int32_t position);
    void moveSequenceUp(std::int32_t position);
    void moveSequenceDown(std::int32_t position);
    // Fills playList from the list's selection (all rows when none is selected) and sets
    // sequencesToStart, soundTracksToStart and playListCount to the set's size.
    void collectSequences(platform::ListView *list, std::int32_t rowCount);

    // -- Recording control (sequences/recording_control.cpp) ----------------------------------

    // The sound-track path the next recording will write to; "" when the private temporary
    // directory cannot be made or the path would not fit a sequence's path: that recording is
    // then made without sound. User-interface thread.
    std::string nextSoundTrackPath() const;
    void startRecording(NewSequenceSettings settings);
    void toggleRecordingPause(bool positionMoved);
    void endRecording();
    // Starts playing the sequences chosen by collectSequences.
    void startSequencePlayback();

    // -- Title cards (sequences/title_cards.cpp) -----------------------------------------------

    // The title of the listed sequence at the position (UTF-8, valid until it changes).
    const char *sequenceTitle(std::int32_t position);
    void setSequenceTitle(std::int32_t position, const char *text);
    // The font choice of the listed sequence, in place, for the font dialog to work on.
    FontChoice &sequenceFont(std::int32_t position);
    void setSequenceFont(std::int32_t position, FontChoice choice);

    // -- Sound-track capture (sequences/sound_capture.cpp) -------------------------------------

    // Builds the graph with the main window as its notify window (WM_CAPTURE_EVENT).
    void buildSoundCapture();
    // A run that fails with a device to record posts WM_SOUND_INPUT_FAILED to the main window.
    void runSoundCapture();
    void pauseSoundCapture();
    // Before stopSoundCapture: the track is to end at the length of `recordedFrames` output
    // frames (the capture's lead-in included).
    void endSoundCaptureAt(std::int64_t recordedFrames);
    void stopSoundCapture();
    void releaseSoundCapture();
    void bindAudioDevice();
    void deleteSoundTrackFiles();
    // Takes the capture graph's queued events: true when one says the sound input was lost.
    bool takeSoundInputLoss();

    // -- Sound-track playback (sequences/sound_feeder.cpp) -------------------------------------

    void setSoundSourceActive(bool on);
    void setRenderSoundSourceActive(bool on);
    // UI (first sequence) or feeder: opens the k-th sequence's sound track of the set.
    void startSoundTrack(std::int32_t k);
    bool openSoundTrack(const char *path);
    // UI or feeder: closes the open sound track.
    void finishSequencePlayback();
    // Feeder: fills one 4096-byte sample, already zeroed.
    void feedSoundBlock(std::uint8_t *buffer);

    // -- Render (render/render_driver.cpp, render/frame_pump.cpp) ------------------------------

    // True when the compression graph runs; false after a failure already shown to the user.
    bool startRender(HWND dialog, platform::ListView *list, std::int32_t rowCount,
                     const RenderRequest &request);
    void stopRender();
    void restoreDisplayGraph();
    // Samples the frame pump will deliver for the set; also stored in videoFramesTotal.
    std::int64_t countVideoFrames();
    // Sound blocks of the set's recorded parts (title silence not counted).
    std::int32_t countSoundBlocks();
    // Pump: fills one video sample of width x height pixels, stride bytes a row, bottom-up.
    void pumpFrame(std::int32_t width, std::int32_t height, std::int32_t stride, std::uint8_t *buffer);

    // -- Display and compression graphs (render/display_graph.cpp, render/compression_graph.cpp)

    void buildDisplayGraph();
    // Both end a rest of the display (they bump displayChanges and clear displayResting).
    void runDisplayGraph();
    void stopDisplayGraph();
    // Pauses the graph for a rest of the display (restDisplay only); sets displayResting.
    void pauseDisplayGraph();
    void releaseDisplayGraph();

    // -- The display at rest (engine/display_rest.cpp) ----------------------------------------

    // No recording, sequence playback, render or fps test runs: the pump takes frameBitmap as
    // it is, and a paused player shows the same picture at every sample. Any thread.
    bool showsPlainPreview() const;
    // Playback thread, at the start of every step: takes a change of the display into account.
    // After a rest no output frames were counted, so a plain preview's pacing clock starts
    // afresh, as after a hold, instead of catching up the time the display rested.
    void followDisplayChanges();
    // Playback thread, at the end of every step: idleStep says the step found the player paused,
    // moved nothing and left it paused. After kIdleStepsBeforeRest idle steps of a plain preview
    // it posts one restDisplay to the main window.
    void watchForRest(bool idleStep);
    // UI: pauses the display graph, so that its frame source, the frame pump, the playback steps
    // and both renderers wait without work, if nothing changed since the step counted
    // `changes`, the preview is still plain and the player still paused. The renderer keeps
    // showing the last picture.
    void restDisplay(std::uint32_t changes);
    // UI: something the display shows may change (a seek, a frame step, a stop): runs the
    // display graph again if it rests, at once, and starts the idle count over.
    void wakeDisplay();
    // True when the graph is complete; false after a failure already shown to the user.
    bool buildCompressionGraph(const RenderRequest &request);
    // True when the graph runs; false after a failure already shown to the user.
    bool runCompressionGraph();
    void stopCompressionGraph();
    void releaseCompressionGraph();
};

// The one engine of the program: static storage, constructed before main and destroyed after
// it. The shell (app/) owns the program's entry points and reaches the engine here; the
// engine's own operations take the engine they work on as `this` or as a parameter and never
// call this. The two exceptions are the graph callbacks, whose form the filters fix as a plain
// function without context: framePumpAdapter (render/graph_frame_source.cpp) and
// SoundFeederAdapter (sequences/sound_feeder.cpp) forward to this engine.
//
// The other process-wide objects of the editor, each behind a function of its own file:
//   app/        shellWindows() and shellState() (shell_state.cpp); the New Sequence dialog
//               runner and the recording clock (recording_commands.cpp), the sequence list's
//               dialogs (sequence_list_dialogs.cpp) and the Open dialog's preview state
//               (open_video.cpp), which tests replace; the video window's requested look
//               (video_window_painting.cpp);
//   sequences/  the shared sound format every audio source offers (shared_sound_format.cpp);
//   render/     the video and audio compressor name tables (compressor_list.cpp);
//   filters/    the component library lookup of the streaming threads (worker_thread.cpp);
//   platform/   the window registry, its message queue and dispatcher (window/window_registry.cpp),
//               the pointer confinement (window/pointer_confinement.cpp), the server focus watch
//               (window/server_focus.cpp), the kernel events' lock (kernel/event.cpp), the
//               private temporary directory (kernel/temp_directory.cpp), the class table's,
//               device enumerator's and graph's test overrides and the compressor factory
//               (com/class_registry.cpp, graph/device_enumerator*.cpp, registry/*.cpp), the live
//               counts of graphs, clocks, allocators and layer objects (graph/layer_filter.cpp),
//               the encoder catalogue (ffmpeg/encoder_catalogue.cpp) and the FFmpeg runtime test
//               (ffmpeg/ffmpeg_runtime.cpp).
EditorEngine &editorEngine();

// The playback thread's routine: set-up, sourceReadyEvent, one step per frame request until
// quitEvent, teardown. Returns 0.
unsigned playbackThreadMain(EditorEngine &engine);
