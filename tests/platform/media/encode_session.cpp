// A small render for the encoding tests, on the encoders and writer under test.
#include "encode_session.h"

#include "platform/media/audio_encoder.h"
#include "platform/media/avi_writer.h"
#include "platform/media/video_encoder.h"

#include <algorithm>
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

std::vector<uint32_t> noiseFrame(int width, int height, int64_t index)
{
    std::mt19937 random(static_cast<uint32_t>(index) * 7919u + 1u);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint32_t &p : pixels)
        p = random() & 0x00FFFFFFu;
    return pixels;
}

int64_t readBars(const std::string &bgra, int width, int height)
{
    int64_t value = 0;
    for (int bar = 0; bar < 8; ++bar) {
        const int x = bar * width / 8 + width / 16;
        const size_t at = (static_cast<size_t>(height / 2) * width + x) * 4;
        const int grey = (static_cast<unsigned char>(bgra[at]) + static_cast<unsigned char>(bgra[at + 1]) +
                          static_cast<unsigned char>(bgra[at + 2])) /
                         3;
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
        const auto value =
            static_cast<int16_t>(std::lround(9000.0 * std::sin(2.0 * std::numbers::pi * hz * t)));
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
    AudioEncoder audio;
    const bool sound = !recipe.audioEncoder.empty();
    auto streamAll = [&]() {
        if (failed("VideoEncoder::open",
                   video.open(recipe.videoEncoder, recipe.width, recipe.height, recipe.frameDurationHns,
                              recipe.bitRate, recipe.keyFrameEvery, [&](const AVPacket &packet) {
                                  return writer.writePacket(videoStream, packet);
                              })))
            return;
        if (failed("addStream video",
                   writer.addStream(video.codecParameters(), video.timeBase(), &videoStream)))
            return;
        if (sound) {
            if (failed("AudioEncoder::open",
                       audio.open(recipe.audioEncoder, 44100, 2, 0, [&](const AVPacket &packet) {
                           return writer.writePacket(audioStream, packet);
                       })))
                return;
            if (failed("addStream audio",
                       writer.addStream(audio.codecParameters(), audio.timeBase(), &audioStream)))
                return;
        }
        if (failed("setMasterStream", writer.setMasterStream(recipe.masterStream)) ||
            failed("writeHeader", writer.writeHeader()))
            return;

        // The video's length in sound samples, from its time base (1/15 s for 666666).
        const AVRational base = video.timeBase();
        auto samplesAt = [&base](int64_t frame) { return av_rescale(frame * base.num, 44100, base.den); };
        const int64_t soundTotal = recipe.soundSamples >= 0 ? recipe.soundSamples : samplesAt(recipe.frames);
        const std::vector<int16_t> pcm = sound ? tone(recipe.toneHz, 0, soundTotal) : std::vector<int16_t>();
        const size_t pcmBytes = pcm.size() * sizeof(int16_t);
        const auto *pcmData = reinterpret_cast<const uint8_t *>(pcm.data());
        size_t bytesFed = 0;
        for (int frame = 0; frame < recipe.frames; ++frame) {
            const std::vector<uint32_t> pixels = recipe.noise ? noiseFrame(recipe.width, recipe.height, frame)
                                                              : barFrame(recipe.width, recipe.height, frame);
            if (failed("encode", video.encode(pixels.data(), frame)))
                return;
            // Sound as far as the video has got, in the recipe's blocks.
            const size_t bytesDue =
                frame + 1 == recipe.frames
                    ? pcmBytes
                    : std::min<size_t>(pcmBytes, static_cast<size_t>(samplesAt(frame + 1)) * 4);
            while (sound && bytesFed < bytesDue) {
                const size_t count = std::min(recipe.feedBytes, bytesDue - bytesFed);
                if (failed("feed", audio.feed(pcmData + bytesFed, count)))
                    return;
                bytesFed += count;
            }
        }
        if (failed("VideoEncoder::drain", video.drain()))
            return;
        if (sound)
            failed("AudioEncoder::drain", audio.drain());
    };
    streamAll();
    outcome.finishHr = writer.finish();
    failed("finish", outcome.finishHr);
    return outcome;
}

} // namespace media_test
