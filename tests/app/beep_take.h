// Takes recorded from a PulseAudio pipe source that beeps at the moments the pointer jumps, and
// the measures of sound against picture in what they give: each beep's onset in a film's sound
// against the output frame where its jump shows, and each take's sound against its picture.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct Sequence;

namespace beep_take {

inline constexpr int kSampleRate = 44100;

// Writes stereo 16-bit sound into the pipe in real time, 10 ms at a time, silence unless a beep
// is asked for.
class BeepWriter {
public:
    bool start(const QString &fifo);
    void beep() { requested_.store(true); }
    // Before the pipe's reader goes: a write without a reader fails.
    void stop();
    ~BeepWriter() { stop(); }

private:
    void run();

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> stop_{false};
};

// The pipe source "beeps" of the test's sound server with its writer.
class BeepSource {
public:
    // Makes the pipe in `folder`, loads the source and starts the writer. False (with a
    // warning) when the module would not load or the pipe would not open.
    bool load(const QString &folder);
    // Stops the writer and unloads the source.
    void unload();
    // Makes the source the engine's audio device once the program's device list shows it (the
    // sound server announces a new source a moment after it loads); false after 10 s without.
    bool choose();
    BeepWriter &writer() { return writer_; }

private:
    BeepWriter writer_;
    QString module_;
};

// Onsets of the beeps in the left channel of 16-bit stereo sound, in seconds: where the level
// over 2 ms first passes a threshold after at least 300 ms of quiet.
std::vector<double> beepOnsets(const QByteArray &pcm);

// The two places the pointer jumps between, in VideoWindow's client area.
struct JumpPlaces {
    QPoint left, right;
};
JumpPlaces jumpPlaces();

// Records one take through New sequence (title of 2 seconds) and the space bar: the pointer
// starts at the left place, then `jumps` times, every `jumpEveryMs`, jumps to the other place
// with a beep; the take ends `tailMs` after the last jump. False (with a warning) when a step
// did not come.
bool recordBeepTake(BeepWriter &writer, int jumps, int jumpEveryMs, int tailMs);

// The film times of the jumps in the cursor track of `take`, whose title starts at output frame
// `firstFrame` of the film: recorded frame n shows track entry n - 1, at film time
// (firstFrame + title frames + n - 1) / fps.
std::vector<double> jumpFilmTimes(const Sequence &take, std::int64_t firstFrame, int titleFrames, int fps);

// An MPEG-4 AVI of the ffmpeg test pattern (`size` as "WxH", `rate` frames per second) made with
// the ffmpeg command; false when ffmpeg failed.
bool makeClip(const QString &path, const QString &size, int rate, int seconds);

// Saves the listed takes through Save, its compression dialog (Motion JPEG and PCM) and its save
// dialog into `file`; false (with a warning) when a dialog was not answered or no file came.
bool saveFilm(const QString &file);

// A file's first sound stream decoded by the ffmpeg command into 16-bit stereo 44100 Hz; empty
// with ok false when ffmpeg failed.
QByteArray decodedSound(const QString &file, bool &ok);

// Seconds of sound in 16-bit stereo PCM.
inline double pcmSeconds(const QByteArray &pcm)
{
    return static_cast<double>(pcm.size()) / (kSampleRate * 4.0);
}

// Each onset minus its jump, both in film seconds, as " a b c" in milliseconds, with the first,
// the last and the worst (the largest in size). Empty when the counts differ.
struct Offsets {
    std::vector<double> seconds;
    QString text() const;
    double first() const { return seconds.front(); }
    double last() const { return seconds.back(); }
    double worst() const;
};
Offsets offsetsOf(const std::vector<double> &onsets, const std::vector<double> &jumps);

// A beep made at a moment belongs to the frame shown then; the jump shows in the first frame
// sampled after that moment, so in step the beep starts within the frame before the jump's frame.
// Half a frame either way is the allowance.
bool inStep(const Offsets &offsets, int fps);

} // namespace beep_take
