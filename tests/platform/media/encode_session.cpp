// A small render for the encoding tests, on the encoders and writer under test.
#include "encode_session.h"

#include "platform/media/audio_encoder.h"
#include "platform/media/avi_writer.h"
#include "platform/media/video_encoder.h"

#include <cmath>
#include <numbers>
#include <random>

namespace media_test {

std::vector<uint32_t> barFrame(int width, int height, int64_t index)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int bar = x * 8 / width;
            const bool on = ((index >> bar) & 1) != 0;
            pixels[static_cast<size_t>(y) * width + x] = on ? 0x00FFFFFFu : 0x00000000u;
        }
    }
    return pixels;
}

int64_t readBars(const std::string &bgra, int width, int height)
{
    int64_t value = 0;
    for (int bar = 0; bar < 8; ++bar) {
        const int x = bar * width / 8 + width / 16;
        const size_t at = (static_cast<size_t>(height / 2) * width + x) * 4;
        const int grey = (static_cast<unsigned char>(bgra[at]) + static_cast<unsigned char>(bgra[at + 1]) +
                          static_cast<unsigned char>(bgra[at + 2])) / 3;
        if (grey >= 128)
            value |= int64_t{1} << bar;
    }
    return value;
}

std::vector<int16_t> tone(double hz, int64_t first, int64_t count)
{
    std::vector<int16_t> samples(static_cast<size_t>(count) * 2);
    for (int64_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / 44100.0;
        const auto value = static_cast<int16_t>(std::lround(9000.0 * std::sin(2.0 * std::numbers::pi * hz * t)));
        samples[static_cast<size_t>(i) * 2] = value;
        samples[static_cast<size_t>(i) * 2 + 1] = value;
    }
    return samples;
}

EncodeOutcome encodeFile(const std::string &path, const EncodeRecipe &recipe)
{
    using namespace platform;
    AviWriter writer;
    int videoStream = -1;
    int audioStream = -1;
    EncodeOutcome outcome;
    auto failed = [&outcome](const char *call, HRESULT hr) {
        if (FAILED(hr) && outcome.failedCall.empty()) {
            outcome.failedCall = call;
            outcome.hr = hr;
        }
        return FAILED(hr);
    };

    if (failed("open", writer.open(path)))
        return outcome;
    VideoEncoder video;
    if (failed("VideoEncoder::open",
               video.open(recipe.videoEncoder, recipe.width, recipe.height, recipe.frameDurationHns,
                          recipe.bitRate, recipe.keyFrameEvery, [&](const AVPacket &packet) {
                              return writer.writePacket(videoStream, packet);
                          })))
        return outcome;
    if (failed("addStream video", writer.addStream(video.codecParameters(), video.timeBase(), &videoStream)))
        return outcome;
    AudioEncoder audio;
    const bool sound = !recipe.audioEncoder.empty();
    if (sound) {
        if (failed("AudioEncoder::open", audio.open(recipe.audioEncoder, 44100, 2, 0, [&](const AVPacket &packet) {
                       return writer.writePacket(audioStream, packet);
                   })))
            return outcome;
        if (failed("addStream audio", writer.addStream(audio.codecParameters(), audio.timeBase(), &audioStream)))
            return outcome;
    }
    if (failed("setMasterStream", writer.setMasterStream(recipe.masterStream)) ||
        failed("writeHeader", writer.writeHeader()))
        return outcome;

    // The video's length in sound samples, from its time base (1/15 s for 666666).
    const AVRational base = video.timeBase();
    auto samplesAt = [&base](int64_t frame) { return av_rescale(frame * base.num, 44100, base.den); };
    const int64_t soundTotal = recipe.soundSamples >= 0 ? recipe.soundSamples : samplesAt(recipe.frames);
    std::mt19937 random(7);
    int64_t soundDone = 0;
    for (int frame = 0; frame < recipe.frames; ++frame) {
        std::vector<uint32_t> pixels = barFrame(recipe.width, recipe.height, frame);
        if (recipe.noise) {
            for (uint32_t &p : pixels)
                p = random();
        }
        if (failed("encode", video.encode(pixels.data(), frame)))
            return outcome;
        // Sound in the editor's 4096-byte blocks, as far as the video has got.
        const int64_t soundDue = frame + 1 == recipe.frames ? soundTotal : std::min(soundTotal, samplesAt(frame + 1));
        while (sound && soundDone < soundDue) {
            const int64_t count = std::min<int64_t>(1024, soundDue - soundDone);
            const std::vector<int16_t> block = tone(recipe.toneHz, soundDone, count);
            if (failed("feed", audio.feed(block.data(), block.size() * sizeof(int16_t))))
                return outcome;
            soundDone += count;
        }
    }
    if (failed("VideoEncoder::drain", video.drain()))
        return outcome;
    if (sound && failed("AudioEncoder::drain", audio.drain()))
        return outcome;
    failed("finish", writer.finish());
    return outcome;
}

} // namespace media_test
