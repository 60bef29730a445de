// Writing and checking project.json.
#include "sequences/project_json.h"

#include "sequences/pointer_pictures.h"
#include "sequences/sequence_event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include <array>
#include <cmath>
#include <optional>
#include <set>

namespace {

// A name's position is the number of its kind: sequenceObject indexes this table with e.kind and
// readKind returns the index. The order therefore has to follow the EV_ constants, and the message
// in readKind repeats the names.
constexpr std::array<const char *, 7> kKindNames{"play",      "end",  "pause", "stepBack",
                                                 "stepAhead", "rate", "resume"};
constexpr std::int32_t kMaxOutputFps = 15;
constexpr std::int32_t kMaxPlayingRate = 50;
constexpr std::int32_t kLastPlayerState = EV_RESUME;
constexpr std::int32_t kLastOrientation = 7;
constexpr std::uint32_t kMaxColour = 0xFFFFFF;
constexpr std::int32_t kMaxTitleSeconds = 10;
// Output frames are counted in 32 bits by the player.
constexpr std::int64_t kMaxSequenceFrame = 0xFFFFFFFFLL;
// JSON numbers are doubles: every integer up to 2^53 is exact.
constexpr double kMaxExactInteger = 9007199254740992.0;
constexpr std::size_t kMaxPathBytes = 259;
constexpr std::size_t kFaceNameMaxBytes = 31;

// The low byte is red: 0x00FF8000 gives r = 00, g = 80, b = ff and so "#0080ff". Checker::colour
// is the inverse.
QString colourText(std::uint32_t bgr)
{
    const unsigned r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return QString::asprintf("#%02x%02x%02x", r, g, b);
}

QJsonObject fontObject(const FontChoice &f)
{
    const TitleFont &t = f.titleFont;
    // Stops at the first zero byte, or at the end of the array when there is none, so padding
    // after the name stays out of the file.
    const std::size_t faceLength = std::find(t.faceName.begin(), t.faceName.end(), '\0') - t.faceName.begin();
    // readFont requires every one of these keys under the same name. flags goes through qint64 so
    // that a set top bit stays positive: 0x80000000 is written as 2147483648.
    return QJsonObject{
        {"pointSize", f.pointSize},
        {"flags", static_cast<qint64>(f.flags)},
        {"textColour", colourText(f.textColour)},
        {"fontType", f.fontType},
        {"sizeMin", f.sizeMin},
        {"sizeMax", f.sizeMax},
        {"height", t.height},
        {"width", t.width},
        {"escapement", t.escapement},
        {"orientation", t.orientation},
        {"weight", t.weight},
        {"italic", t.italic},
        {"underline", t.underline},
        {"strikeOut", t.strikeOut},
        {"charSet", t.charSet},
        {"outPrecision", t.outPrecision},
        {"clipPrecision", t.clipPrecision},
        {"quality", t.quality},
        {"pitchAndFamily", t.pitchAndFamily},
        {"faceName", QString::fromUtf8(t.faceName.data(), static_cast<qsizetype>(faceLength))},
    };
}

QJsonObject sequenceObject(const ProjectTake &take)
{
    const Sequence &s = take.sequence;
    QJsonArray journal;
    for (const SequenceEvent &e : s.journal) {
        // A kind outside the table is written as its number rather than indexed past the end;
        // readKind takes only names, so such an event is refused on loading.
        const bool named = e.kind >= 0 && e.kind < static_cast<std::int32_t>(kKindNames.size());
        journal.append(QJsonObject{
            {"kind", named ? QJsonValue(kKindNames[static_cast<std::size_t>(e.kind)]) : QJsonValue(e.kind)},
            {"state", e.state},
            {"rate", static_cast<double>(e.rate)},
            {"serial", e.serial},
            {"videoFrame", static_cast<qint64>(e.videoFrame)},
            {"sequenceFrame", static_cast<qint64>(e.sequenceFrame)},
        });
    }
    QJsonArray track;
    for (const CursorSample &c : s.cursorTrack)
        track.append(QJsonArray{c.x, c.y});
    // startFrame, recordedFrames, eventCount and titleSoundBlocks are left out because
    // readSequence derives them again, and soundTrackSource because loadProjectFolder rebuilds it
    // from the folder.
    return QJsonObject{
        {"number", s.number},
        {"title", QString::fromStdString(s.title)},
        {"titleSeconds", s.titleSeconds},
        {"background", colourText(s.backgroundColour)},
        {"pointer", s.cursorId},
        {"font", fontObject(s.fontChoice)},
        {"journal", journal},
        {"pointerTrack", track},
        {"soundTrack", take.soundTrackFile.empty() ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(QString::fromStdString(take.soundTrackFile))},
    };
}

// Walks the document with a path of names for the messages; the first fault wins and the
// rest of the walk reads defaults.
class Checker {
public:
    bool failed() const { return !error_.empty(); }
    const std::string &error() const { return error_; }

    // `where` is the path to the faulty item, so fail("video.width", "is missing") reads "The
    // project's video.width is missing." Later faults are dropped, as they may be only the effect
    // of the first.
    void fail(const std::string &where, const std::string &what)
    {
        if (error_.empty())
            error_ = "The project's " + where + " " + what + ".";
    }

    // `where` is the path of the enclosing object with its closing dot, or empty for the root. A
    // member that is present but null is not undefined, so it passes here and is left to the
    // caller's own check.
    QJsonValue member(const QJsonObject &object, const std::string &where, const char *name)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined())
            fail(where + name, "is missing");
        return value;
    }

    std::int64_t integer(const QJsonObject &object, const std::string &where, const char *name,
                         std::int64_t low, std::int64_t high)
    {
        const QJsonValue value = member(object, where, name);
        return integerValue(value, where + name, low, high);
    }

    // Every fault returns `low`, so the result lies within low to high on all paths and callers
    // can narrow it with a cast without losing bits.
    std::int64_t integerValue(const QJsonValue &value, const std::string &where, std::int64_t low,
                              std::int64_t high)
    {
        if (value.isUndefined())
            return low;
        const double d = value.toDouble(std::nan(""));
        // The value has to be finite and within 2^53 before the cast below, because converting a
        // double that does not fit std::int64_t is undefined behaviour. A fraction such as 1.5
        // fails the floor comparison.
        if (!value.isDouble() || !std::isfinite(d) || std::floor(d) != d || std::fabs(d) > kMaxExactInteger) {
            fail(where, "is not a whole number");
            return low;
        }
        const auto n = static_cast<std::int64_t>(d);
        if (n < low || n > high) {
            fail(where, "is " + std::to_string(n) + ", outside " + std::to_string(low) + " to " +
                            std::to_string(high));
            return low;
        }
        return n;
    }

    // A wrong type reads as an empty text here, and as false, an empty object or an empty list in
    // the readers below, so the walk can go on; the recorded error decides the outcome.
    QString string(const QJsonObject &object, const std::string &where, const char *name)
    {
        const QJsonValue value = member(object, where, name);
        if (!value.isUndefined() && !value.isString())
            fail(where + name, "is not a text");
        return value.toString();
    }

    bool boolean(const QJsonObject &object, const std::string &where, const char *name)
    {
        const QJsonValue value = member(object, where, name);
        if (!value.isUndefined() && !value.isBool())
            fail(where + name, "is not true or false");
        return value.toBool();
    }

    QJsonObject object(const QJsonObject &parent, const std::string &where, const char *name)
    {
        const QJsonValue value = member(parent, where, name);
        if (!value.isUndefined() && !value.isObject())
            fail(where + name, "is not an object");
        return value.toObject();
    }

    QJsonArray array(const QJsonObject &parent, const std::string &where, const char *name)
    {
        const QJsonValue value = member(parent, where, name);
        if (!value.isUndefined() && !value.isArray())
            fail(where + name, "is not a list");
        return value.toArray();
    }

    std::uint32_t colour(const QJsonObject &object, const std::string &where, const char *name)
    {
        const QString text = string(object, where, name);
        if (failed())
            return 0;
        bool ok = text.size() == 7 && text[0] == '#';
        const std::uint32_t rgb = ok ? text.mid(1).toUInt(&ok, 16) : 0;
        if (!ok || rgb > kMaxColour) {
            fail(where + name, "is not a colour written #rrggbb");
            return 0;
        }
        // Swaps red and blue back: "#0080ff" is 0x0080FF, whose red 00 goes to the low byte, green
        // 80 stays, and blue FF goes to bits 16 to 23, giving 0x00FF8000.
        return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }

private:
    std::string error_;
};

// `at` already ends in a dot, as in "sequences[0].font.". Every field is required and none has a
// fallback; the limits given to integer keep the casts lossless.
FontChoice readFont(Checker &c, const QJsonObject &o, const std::string &at)
{
    FontChoice f;
    TitleFont &t = f.titleFont;
    f.pointSize = static_cast<std::int32_t>(c.integer(o, at, "pointSize", 0, 10000));
    f.flags = static_cast<std::uint32_t>(c.integer(o, at, "flags", 0, 0xFFFFFFFFLL));
    f.textColour = c.colour(o, at, "textColour");
    f.fontType = static_cast<std::int32_t>(c.integer(o, at, "fontType", 0, 0xFFFF));
    f.sizeMin = static_cast<std::int32_t>(c.integer(o, at, "sizeMin", 0, 1000));
    f.sizeMax = static_cast<std::int32_t>(c.integer(o, at, "sizeMax", 0, 1000));
    t.height = static_cast<std::int32_t>(c.integer(o, at, "height", -10000, 10000));
    t.width = static_cast<std::int32_t>(c.integer(o, at, "width", -10000, 10000));
    t.escapement = static_cast<std::int32_t>(c.integer(o, at, "escapement", -3600, 3600));
    t.orientation = static_cast<std::int32_t>(c.integer(o, at, "orientation", -3600, 3600));
    t.weight = static_cast<std::int32_t>(c.integer(o, at, "weight", 0, 1000));
    auto byte = [&](const char *name) { return static_cast<std::uint8_t>(c.integer(o, at, name, 0, 255)); };
    t.italic = byte("italic");
    t.underline = byte("underline");
    t.strikeOut = byte("strikeOut");
    t.charSet = byte("charSet");
    t.outPrecision = byte("outPrecision");
    t.clipPrecision = byte("clipPrecision");
    t.quality = byte("quality");
    t.pitchAndFamily = byte("pitchAndFamily");
    const std::string face = c.string(o, at, "faceName").toStdString();
    // A zero byte inside the name is refused too, since fontObject takes the first zero as the end
    // and would cut the name at the next save.
    if (face.size() > kFaceNameMaxBytes || face.find('\0') != std::string::npos)
        c.fail(at + "faceName", "is longer than 31 bytes");
    else
        std::copy(face.begin(), face.end(), t.faceName.begin());
    return f;
}

std::int32_t readKind(Checker &c, const QJsonValue &value, const std::string &at)
{
    // toString gives an empty text for anything but a string, which matches no name, so a missing
    // or numeric kind ends in the fault below.
    for (std::size_t k = 0; k < kKindNames.size(); ++k)
        if (value.toString() == QLatin1String(kKindNames[k]))
            return static_cast<std::int32_t>(k);
    c.fail(at, "is not one of play, end, pause, stepBack, stepAhead, rate, resume");
    return 0;
}

// An accepted journal opens with play at serial 1 and sequence frame 0, closes with its only end
// event, and never goes back in sequenceFrame. Serials rise by one, except that the closing event
// repeats the one ahead of it: 1, 2, 3, 3. The shortest journal is play and end, both with serial
// 1.
void readJournal(Checker &c, const QJsonArray &list, const std::string &at, std::int64_t frameCount,
                 Sequence &s)
{
    if (list.size() < 2) {
        c.fail(at, "holds fewer than the opening and the closing event");
        return;
    }
    for (qsizetype i = 0; i < list.size() && !c.failed(); ++i) {
        const std::string where = at + "[" + std::to_string(i) + "].";
        if (!list[i].isObject()) {
            c.fail(at + "[" + std::to_string(i) + "]", "is not an object");
            return;
        }
        const QJsonObject o = list[i].toObject();
        SequenceEvent e;
        e.kind = readKind(c, c.member(o, where, "kind"), where + "kind");
        e.state = static_cast<std::int32_t>(c.integer(o, where, "state", 0, kLastPlayerState));
        e.rate = static_cast<float>(c.integer(o, where, "rate", 0, kMaxPlayingRate));
        e.serial = static_cast<std::int32_t>(c.integer(o, where, "serial", 1, 0x7FFFFFFF));
        // Frames count from 0, so a video of 100 frames allows 0 to 99.
        e.videoFrame = c.integer(o, where, "videoFrame", 0, frameCount - 1);
        e.sequenceFrame = c.integer(o, where, "sequenceFrame", 0, kMaxSequenceFrame);
        if (c.failed())
            return;
        const bool first = i == 0;
        const bool last = i == list.size() - 1;
        // `!first` guards each look at journal.back(), as the journal is still empty at the
        // opening event. The last event adds 0 to the previous serial, the others 1.
        if (first && (e.kind != EV_PLAY || e.serial != 1 || e.sequenceFrame != 0))
            c.fail(where.substr(0, where.size() - 1), "does not open the journal (play, serial 1, frame 0)");
        else if (last && e.kind != EV_END)
            c.fail(where.substr(0, where.size() - 1), "does not close the journal with end");
        else if (!last && e.kind == EV_END)
            c.fail(where.substr(0, where.size() - 1), "ends the journal before its last event");
        else if (!first && e.serial != s.journal.back().serial + (last ? 0 : 1))
            c.fail(where + "serial", "is out of order");
        else if (!first && e.sequenceFrame < s.journal.back().sequenceFrame)
            c.fail(where + "sequenceFrame", "goes back before the event ahead of it");
        s.journal.push_back(e);
    }
}

void readPointerTrack(Checker &c, const QJsonArray &list, const std::string &at, Sequence &s)
{
    s.cursorTrack.reserve(static_cast<std::size_t>(list.size()));
    for (qsizetype i = 0; i < list.size() && !c.failed(); ++i) {
        const std::string where = at + "[" + std::to_string(i) + "]";
        const QJsonArray pair = list[i].toArray();
        if (!list[i].isArray() || pair.size() != 2) {
            c.fail(where, "is not a pair [x, y]");
            return;
        }
        CursorSample sample;
        sample.x = static_cast<std::int32_t>(c.integerValue(pair[0], where + "[0]", 0, 65535));
        sample.y = static_cast<std::int32_t>(c.integerValue(pair[1], where + "[1]", 0, 65535));
        s.cursorTrack.push_back(sample);
    }
}

// Refusing a slash and a leading dot rules out paths, "." and "..", so the name that
// loadProjectFolder joins to the folder is a direct entry of it. A zero byte would cut the name
// short in the system calls.
bool isPlainFileName(const std::string &name)
{
    return !name.empty() && name.size() <= 255 && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The file holds the cursorId, not the bitmap id: choice 130 is stored as 20130, so 20130 passes
// and 130 does not.
bool isPointerChoice(std::int64_t cursorId)
{
    for (std::int32_t bitmap : kPointerChoices)
        if (bitmap + kCursorIdOffset == cursorId)
            return true;
    return false;
}

// `numbers` and `trackNames` are shared by all sequences of the file, which is how duplicates are
// found. After a fault the take is returned half filled; parseProjectJson throws the whole project
// away then.
ProjectTake readSequence(Checker &c, const QJsonObject &o, const std::string &at, std::int64_t frameCount,
                         std::set<std::int64_t> &numbers, std::set<std::string> &trackNames)
{
    ProjectTake take;
    Sequence &s = take.sequence;
    s.number = static_cast<std::int32_t>(c.integer(o, at, "number", 1, 0x7FFFFFFF));
    if (!c.failed() && !numbers.insert(s.number).second)
        c.fail(at + "number", "is used by another sequence too");
    const QString title = c.string(o, at, "title");
    // Counts code points: a character outside the basic plane, such as an emoji, is one here but
    // two in title.size().
    if (title.toUcs4().size() > static_cast<qsizetype>(kSequenceTitleMaxChars))
        c.fail(at + "title", "is longer than 254 characters");
    s.title = title.toStdString();
    s.titleSeconds = static_cast<std::int32_t>(c.integer(o, at, "titleSeconds", 1, kMaxTitleSeconds));
    s.backgroundColour = c.colour(o, at, "background");
    s.cursorId = static_cast<std::int32_t>(c.integer(o, at, "pointer", 0, 0x7FFFFFFF));
    if (!c.failed() && !isPointerChoice(s.cursorId))
        c.fail(at + "pointer", "is not one of the pointer pictures");
    s.fontChoice = readFont(c, c.object(o, at, "font"), at + "font.");
    if (c.failed())
        return take;
    readJournal(c, c.array(o, at, "journal"), at + "journal", frameCount, s);
    readPointerTrack(c, c.array(o, at, "pointerTrack"), at + "pointerTrack", s);
    // Null means a take without sound and passes. A missing key does not: member has reported it,
    // and the undefined test below only avoids a second report.
    const QJsonValue track = c.member(o, at, "soundTrack");
    if (track.isString()) {
        take.soundTrackFile = track.toString().toStdString();
        if (!isPlainFileName(take.soundTrackFile))
            c.fail(at + "soundTrack", "is not a plain file name");
        else if (!trackNames.insert(take.soundTrackFile).second)
            c.fail(at + "soundTrack", "is used by another sequence too");
    } else if (!track.isNull() && !track.isUndefined()) {
        c.fail(at + "soundTrack", "is not a file name or null");
    }
    // Needed before the derived fields: after a fault the journal may be empty, and front() and
    // back() need an entry.
    if (c.failed())
        return take;
    // What the recording derives from its journal.
    s.startFrame = s.journal.front().videoFrame;
    s.recordedFrames = s.journal.back().sequenceFrame;
    // The closing event repeats the last serial, so it is not counted: serials 1, 2, 3, 3 give 3.
    s.eventCount = s.journal.back().serial;
    s.titleSoundBlocks = s.titleSeconds * kTitleSilenceBytesPerSecond / kSoundBlockBytes;
    return take;
}

} // namespace

// Checks nothing itself; the limits are applied when parseProjectJson reads the text back. The
// 64-bit fields go through qint64 because std::int64_t can be a different type, which would leave
// the choice of QJsonValue constructor ambiguous.
QByteArray projectToJson(const Project &project)
{
    QJsonArray sequences;
    for (const ProjectTake &take : project.takes)
        sequences.append(sequenceObject(take));
    const VideoFingerprint &f = project.fingerprint;
    const QJsonObject root{
        {"format", kProjectFormat},
        {"video", QJsonObject{{"path", QString::fromStdString(project.videoPath)},
                              {"sizeBytes", static_cast<qint64>(f.sizeBytes)},
                              {"frameCount", static_cast<qint64>(f.frameCount)},
                              {"width", f.width},
                              {"height", f.height},
                              {"timePerFrameHns", static_cast<qint64>(f.timePerFrameHns)}}},
        {"orientation", project.orientation},
        {"signatureStrip", project.signatureOn},
        {"outputFps", project.outputFps},
        {"sequences", sequences},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Faults are looked for in stages: JSON syntax, a root object, the format number, then the fields.
// ok is set only at the very end.
ProjectParse parseProjectJson(const QByteArray &text)
{
    ProjectParse result;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = "The project file is not valid JSON (" + parseError.errorString().toStdString() +
                       " at byte " + std::to_string(parseError.offset) + ").";
        return result;
    }
    if (!document.isObject()) {
        result.error = "The project file does not hold a project.";
        return result;
    }
    const QJsonObject root = document.object();
    Checker c;
    const QJsonValue format = c.member(root, "", "format");
    // The format is settled before anything else is read, since the names and limits below hold
    // for format 1 only. A fraction such as 1.5 counts as no format number.
    if (c.failed() || !format.isDouble() || std::floor(format.toDouble()) != format.toDouble()) {
        result.error = "The project file has no format number.";
        return result;
    }
    // Compared as doubles, so a huge number needs no cast to int. Format 2 sets newerFormat, while
    // 0 gets the other message.
    if (format.toDouble() != kProjectFormat) {
        result.newerFormat = format.toDouble() > kProjectFormat;
        result.error = result.newerFormat
                           ? "The project was saved by a newer version of the editor (format " +
                                 QString::number(format.toDouble(), 'g', 16).toStdString() +
                                 "); this one reads format 1."
                           : "The project file's format number is not one this editor reads.";
        return result;
    }

    // Filled in place, which is why the failure exit below has to reset it.
    Project &p = result.project;
    const QJsonObject video = c.object(root, "", "video");
    p.videoPath = c.string(video, "video.", "path").toStdString();
    if (!c.failed() && (p.videoPath.empty() || p.videoPath[0] != '/'))
        c.fail("video.path", "is not an absolute path");
    if (!c.failed() && p.videoPath.size() > kMaxPathBytes)
        c.fail("video.path", "is longer than 259 bytes");
    VideoFingerprint &f = p.fingerprint;
    f.sizeBytes = c.integer(video, "video.", "sizeBytes", 1, static_cast<std::int64_t>(kMaxExactInteger));
    // The lower limit of 1 keeps frameCount - 1, the highest videoFrame readJournal accepts, from
    // going negative; the video is therefore read before the sequences.
    f.frameCount = c.integer(video, "video.", "frameCount", 1, kMaxSequenceFrame);
    f.width = static_cast<std::int32_t>(c.integer(video, "video.", "width", 1, 16384));
    f.height = static_cast<std::int32_t>(c.integer(video, "video.", "height", 1, 16384));
    f.timePerFrameHns = c.integer(video, "video.", "timePerFrameHns", 1, 0x7FFFFFFF);
    p.orientation = static_cast<std::int32_t>(c.integer(root, "", "orientation", 0, kLastOrientation));
    p.signatureOn = c.boolean(root, "", "signatureStrip");
    p.outputFps = static_cast<std::int32_t>(c.integer(root, "", "outputFps", 1, kMaxOutputFps));
    const QJsonArray sequences = c.array(root, "", "sequences");
    std::set<std::int64_t> numbers;
    std::set<std::string> trackNames;
    for (qsizetype i = 0; i < sequences.size() && !c.failed(); ++i) {
        const std::string at = "sequences[" + std::to_string(i) + "]";
        if (!sequences[i].isObject()) {
            c.fail(at, "is not an object");
            break;
        }
        p.takes.push_back(
            readSequence(c, sequences[i].toObject(), at + ".", f.frameCount, numbers, trackNames));
    }
    if (c.failed()) {
        result.error = c.error();
        // Drops what was read before the fault, so callers never see part of a project.
        result.project = Project{};
        return result;
    }
    result.ok = true;
    return result;
}
