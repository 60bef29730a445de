// Media type values, their comparisons and the audio and bitmap helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "leak_check.h"

using namespace filters_test;
using filters::MediaTypeValue;

namespace {

// Checks how a media type value owns its format block and owner reference, how two types compare,
// and how types are derived from wave and bitmap headers. Values made by videoType and audioType
// are read through get() as plain AM_MEDIA_TYPE structures, so a case can change one field of a
// shallow copy and compare again. Such copies borrow the format block and must not be freed; the
// structure taken with release() is the one that passes to the caller. The tests share no state,
// and the fixture's base checks for leaks.
class MediaTypeTest : public LeakCheckedTest {};

// An owner object whose count the copies must keep.
class Owner final : public platform::RefCounted<IUnknown> {
public:
    // The null test comes first because both helpers are given out. IUnknown is the only interface
    // answered; any other identifier ends in noInterface.
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        return iid == IID_IUnknown ? handOut(identity(), out) : noInterface(out);
    }

private:
    // Private, so outside code can neither delete the object nor put it on the stack; it ends
    // through its reference count.
    ~Owner() override = default;
};

TEST_F(MediaTypeTest, EmptyValueHasFixedSizeSamplesOfOneByte)
{
    const MediaTypeValue mt;
    EXPECT_EQ(mt.majorType(), GUID_NULL);
    EXPECT_EQ(mt.subtype(), GUID_NULL);
    EXPECT_EQ(mt.formatType(), GUID_NULL);
    EXPECT_TRUE(mt.fixedSizeSamples());
    EXPECT_FALSE(mt.temporalCompression());
    EXPECT_EQ(mt.sampleSize(), 1u);
    EXPECT_EQ(mt.formatSize(), 0u);
    EXPECT_EQ(mt.format(), nullptr);
    EXPECT_EQ(mt.get().pUnk, nullptr);
    // With all three GUIDs null the value acts as a wildcard pattern; the complete video type in
    // the matching test reports false here.
    EXPECT_TRUE(mt.isPartiallySpecified());
}

TEST_F(MediaTypeTest, CopyDuplicatesTheFormatAndCountsTheOwner)
{
    ComPtr<Owner> owner = platform::makeComObject<Owner>();
    MediaTypeValue original = videoType(4, 2);
    // A shallow copy: pbFormat still points at original's block, and pUnk is stored below without
    // taking a reference. withOwner must therefore never be freed; copyFrom makes a block and
    // takes a reference of its own.
    AM_MEDIA_TYPE withOwner = original.get();
    withOwner.pUnk = owner.get();

    MediaTypeValue copy;
    ASSERT_EQ(copy.copyFrom(withOwner), S_OK);
    // Two values sharing one block would both free it at the end of the test.
    EXPECT_NE(copy.format(), original.format());
    EXPECT_TRUE(copy.equals(original.get()));
    // One count belongs to the owner variable and one to copy; the raw pointer in withOwner holds
    // none.
    EXPECT_EQ(owner->referenceCount(), 2u);
    {
        // Moving hands over block and reference, so the count stays at 2 where a copy would make
        // it 3. At the end of the scope moved drops it to 1, and the emptied copy must not release
        // it a second time.
        MediaTypeValue moved = std::move(copy);
        EXPECT_EQ(copy.format(), nullptr);
        EXPECT_EQ(owner->referenceCount(), 2u);
    }
    EXPECT_EQ(owner->referenceCount(), 1u) << "free releases the owner";
}

TEST_F(MediaTypeTest, EqualityAndPartialMatching)
{
    const MediaTypeValue video = videoType(4, 2);
    const MediaTypeValue other = videoType(4, 3);
    const MediaTypeValue audio = audioType(44100);
    EXPECT_TRUE(video.equals(videoType(4, 2).get()));
    EXPECT_FALSE(video.equals(other.get())) << "format bytes differ";
    EXPECT_FALSE(video.equals(audio.get()));
    EXPECT_FALSE(video.isPartiallySpecified());

    AM_MEDIA_TYPE differentSize = video.get();
    // Only the recorded length changes while the pointer stays the same, so the length alone has
    // to defeat equality.
    differentSize.cbFormat -= 1;
    EXPECT_FALSE(video.equals(differentSize));
    AM_MEDIA_TYPE otherSubtype = video.get();
    otherSubtype.subtype = MEDIASUBTYPE_RGB24;
    EXPECT_FALSE(video.equals(otherSubtype));
    // Sample size and the flags are not part of equality.
    AM_MEDIA_TYPE otherSampleSize = video.get();
    otherSampleSize.lSampleSize = 3;
    otherSampleSize.bTemporalCompression = 1;
    EXPECT_TRUE(video.equals(otherSampleSize));

    struct Case {
        GUID major, sub, format;
        bool sameBlock; // pattern carries the candidate's own format block
        bool matches;
    };
    // Each row is matched against the RGB32 video type. A GUID_NULL field accepts anything and a
    // set field must agree: Video with RGB24 fails on the subtype although the major type fits.
    // Once a format type is given, the block counts too, so FORMAT_VideoInfo matches with the
    // block and fails without it.
    const Case cases[] = {
        {GUID_NULL, GUID_NULL, GUID_NULL, false, true},
        {MEDIATYPE_Video, GUID_NULL, GUID_NULL, false, true},
        {MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false, false},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, false, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, GUID_NULL, false, false},
        {GUID_NULL, GUID_NULL, FORMAT_VideoInfo, true, true},
        {GUID_NULL, GUID_NULL, FORMAT_VideoInfo, false, false}, // format set but no block
        {GUID_NULL, GUID_NULL, FORMAT_WaveFormatEx, true, false},
    };
    for (const Case &c : cases) {
        AM_MEDIA_TYPE p{};
        p.majortype = c.major;
        p.subtype = c.sub;
        p.formattype = c.format;
        if (c.sameBlock) {
            // The pattern borrows the block; p is a plain structure with no destructor, so the
            // block is still freed once, by video.
            p.cbFormat = video.formatSize();
            p.pbFormat = video.format();
        }
        EXPECT_EQ(video.matchesPartial(p), c.matches) << guidToString(c.major) << guidToString(c.format);
    }
}

TEST_F(MediaTypeTest, SetFormatBufferKeepsABlockOfTheSameSize)
{
    MediaTypeValue mt;
    BYTE *first = mt.setFormatBuffer(40);
    ASSERT_NE(first, nullptr);
    // Asking for the present size gives back the same block, so a pointer taken earlier stays
    // good. After the request for 80 bytes below, first is not used again.
    EXPECT_EQ(mt.setFormatBuffer(40), first);
    BYTE *second = mt.setFormatBuffer(80);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mt.formatSize(), 80u);
    std::memset(second, 0x5A, 80); // the new block is the full size (ASan checks)
    // release() empties mt, whose destructor then has nothing to free, and makes the caller
    // responsible for the block.
    const AM_MEDIA_TYPE handed = mt.release();
    EXPECT_EQ(handed.pbFormat, second);
    EXPECT_EQ(mt.format(), nullptr);
    // FreeMediaType changes the structure it is given, so it needs a copy that is not const. Both
    // structures name one block, and only one of them may be freed.
    AM_MEDIA_TYPE owned = handed;
    FreeMediaType(owned);
}

TEST_F(MediaTypeTest, AudioTypesFromWaveFormats)
{
    // Two channels of 16 bits make a block of 4 bytes, and 44100 * 4 = 176400 bytes a second. No 7
    // extra bytes follow this variable, so trusting cbSize would read past it.
    WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 7}; // a stray cbSize
    MediaTypeValue mt;
    ASSERT_EQ(filters::createAudioMediaType(&pcm, &mt, true), S_OK);
    EXPECT_EQ(mt.majorType(), MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype(), MEDIASUBTYPE_PCM);
    EXPECT_EQ(mt.formatType(), FORMAT_WaveFormatEx);
    EXPECT_TRUE(mt.fixedSizeSamples());
    EXPECT_FALSE(mt.temporalCompression());
    EXPECT_EQ(mt.sampleSize(), 4u);
    // Just the 18 bytes of WAVEFORMATEX; adding the stray cbSize would give 25.
    ASSERT_EQ(mt.formatSize(), 18u);
    const auto *block = reinterpret_cast<const WAVEFORMATEX *>(mt.format());
    EXPECT_EQ(block->nSamplesPerSec, 44100u);
    EXPECT_EQ(block->cbSize, 0) << "PCM's extra size is written as 0";

    // Another tag keeps its extra bytes.
    struct {
        WAVEFORMATEX wfx;
        // The bytes must follow the header directly, since the helper finds them by position: 18 +
        // 4 = 22 bytes, with the last extra byte at index 21.
        BYTE extra[4];
    } adpcm{{WAVE_FORMAT_ADPCM, 2, 44100, 44359, 2048, 4, 4}, {1, 2, 3, 4}};
    MediaTypeValue packed;
    ASSERT_EQ(filters::createAudioMediaType(&adpcm.wfx, &packed, true), S_OK);
    EXPECT_EQ(packed.subtype(), fourccSubtype(WAVE_FORMAT_ADPCM));
    ASSERT_EQ(packed.formatSize(), 22u);
    EXPECT_EQ(packed.format()[21], 4);

    // The extensible tag names its subtype in the extension.
    WAVEFORMATEXTENSIBLE ext{};
    // The cbSize of 22 covers what WAVEFORMATEXTENSIBLE adds to the 18 bytes of the plain header.
    ext.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 192000, 4, 16, 22};
    ext.SubFormat = MEDIASUBTYPE_PCM;
    MediaTypeValue extensible;
    ASSERT_EQ(filters::createAudioMediaType(&ext.Format, &extensible, false), S_OK);
    EXPECT_EQ(extensible.subtype(), MEDIASUBTYPE_PCM);
    // Passing false leaves the block out, yet the format type is still set.
    EXPECT_EQ(extensible.formatSize(), 0u);
    EXPECT_EQ(extensible.formatType(), FORMAT_WaveFormatEx);
}

TEST_F(MediaTypeTest, BitmapSizesAndSubtypes)
{
    struct SizeCase {
        LONG width, height;
        WORD bits;
        DWORD bytes;
    };
    // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes, padded to 12, and two rows
    // give 24. A negative height counts by its magnitude, and 5 pixels of 1 bit still fill a
    // 4-byte row.
    const SizeCase sizes[] = {
        {320, 240, 32, 307200}, {640, 480, 32, 1228800}, {3, 2, 24, 24}, {3, -2, 24, 24}, {5, 1, 1, 4},
        {1, 1, 8, 4},
    };
    for (const SizeCase &c : sizes) {
        BITMAPINFOHEADER h{};
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biBitCount = c.bits;
        EXPECT_EQ(filters::bitmapSize(h), c.bytes) << c.width << "x" << c.height << "x" << c.bits;
    }

    struct SubtypeCase {
        WORD bits;
        DWORD compression;
        DWORD masks[3];
        GUID expected;
    };
    // At 16 bits the masks decide: a green mask of 0x03E0 gives RGB555 and 0x07E0 gives RGB565.
    // Mask sets or depths without a match give GUID_NULL, while a compression code such as YUY2
    // becomes the subtype itself.
    const SubtypeCase subtypes[] = {
        {32, BI_RGB, {}, MEDIASUBTYPE_RGB32},
        {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, MEDIASUBTYPE_RGB32},
        {24, BI_RGB, {}, MEDIASUBTYPE_RGB24},
        {8, BI_RGB, {}, MEDIASUBTYPE_RGB8},
        {4, BI_RGB, {}, MEDIASUBTYPE_RGB4},
        {1, BI_RGB, {}, MEDIASUBTYPE_RGB1},
        {16, BI_RGB, {}, MEDIASUBTYPE_RGB555},
        {16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, MEDIASUBTYPE_RGB555},
        {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, MEDIASUBTYPE_RGB565},
        {16, BI_BITFIELDS, {0xF000, 0x0F00, 0x00F0}, GUID_NULL},
        {12, BI_RGB, {}, GUID_NULL},
        {16, 0x32595559 /* YUY2 */, {}, fourccSubtype(0x32595559)},
    };
    for (const SubtypeCase &c : subtypes) {
        // bitmapSubtype receives only the header, so the masks must lie right behind it in memory,
        // as they do in VIDEOINFO. A lone BITMAPINFOHEADER with BI_BITFIELDS would leave it
        // nothing valid to read there.
        VIDEOINFO vi{};
        vi.bmiHeader.biBitCount = c.bits;
        vi.bmiHeader.biCompression = c.compression;
        std::memcpy(vi.dwBitMasks, c.masks, sizeof c.masks);
        EXPECT_EQ(filters::bitmapSubtype(vi.bmiHeader), c.expected)
            << c.bits << " bits, compression " << c.compression;
    }
}

} // namespace
