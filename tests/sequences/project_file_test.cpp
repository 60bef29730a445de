// Project files: project.json written and read back whole, every damaged or out-of-range value
// refused with a message naming it, and project folders saved over themselves and re-saved
// without leaving stale tracks or losing the previous project.
#include "sequences/pointer_pictures.h"
#include "sequences/project_folder.h"
#include "sequences/project_json.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// Builds a closed sequence whose values satisfy the parser, so a test can spoil one value and know
// what caused the refusal. startFrame shifts the video frames, apart from the resume event's 0;
// the sequence frames are the same for every sequence built here.
Sequence makeSequence(std::int32_t number, std::int64_t startFrame, const char *title)
{
    Sequence s;
    s.titleSeconds = 3;
    // The colours, title seconds and font fields get distinct values, a negative height among
    // them, so that a field dropped or swapped in the JSON shows up in the comparison.
    s.backgroundColour = 0x00123456;
    s.fontChoice = initialFontChoice();
    s.fontChoice.textColour = 0x0000FFFF;
    s.fontChoice.titleFont.height = -24;
    s.fontChoice.titleFont.italic = 1;
    // Opening writes journal entry 0, the play event. The four appended events become entries 1 to
    // 4 and close adds entry 5; the damage cases below address events by these indexes.
    s.open(startFrame, 7, number, title, kPointerChoices[2] + kCursorIdOffset);
    s.appendEvent(startFrame + 10, 10, EV_PAUSE, 0, 7);
    // The resume carries video frame 0, as a recording journals it when the position was not moved
    // during the pause. With startFrame 100 the video frames run 110, 0, 114, so a reader may
    // demand rising order of the sequence frames (10, 12, 15) but not of the video frames.
    s.appendEvent(0, 12, EV_RESUME, 2, 7);
    s.appendEvent(startFrame + 14, 15, EV_RATE, 0, 12);
    s.appendEvent(startFrame + 20, 20, EV_STEP_AHEAD, 0, 12);
    s.close(startFrame + 30, 25);
    // One pointer sample for each of the 25 frames the sequence is closed with. Sample 3 is (0,
    // 0), which has to be accepted although a negative coordinate is refused; the others run from
    // (10, 200) to (34, 176).
    for (int i = 0; i < 25; ++i)
        s.cursorTrack.push_back({i == 3 ? 0 : 10 + i, i == 3 ? 0 : 200 - i});
    return s;
}

Project makeProject()
{
    Project p;
    p.videoPath = "/videos/demo clip.avi";
    // In order: file size, frame count, width, height and a last value that is only carried
    // through. The frame count of 300 makes 299 the last valid video frame, which the case with
    // frame 300 relies on.
    p.fingerprint = {123456, 300, 320, 240, 666667};
    p.orientation = 5;
    p.signatureOn = true;
    p.outputFps = 10;
    // The title holds a line break and a two-byte UTF-8 character, so both JSON escaping and text
    // encoding are exercised.
    p.takes.push_back({makeSequence(1, 0, "First\r\nline two \xC3\xA9"), "SoundTrack1.avi", ""});
    // Number 3 rather than 2 shows that numbers may have gaps and that track names follow the
    // number, not the position in the list. This take starts without any sound track.
    p.takes.push_back({makeSequence(3, 100, "Second"), "", ""});
    return p;
}

void expectSameSequence(const Sequence &a, const Sequence &b)
{
    EXPECT_EQ(a.startFrame, b.startFrame);
    EXPECT_EQ(a.recordedFrames, b.recordedFrames);
    EXPECT_EQ(a.titleSoundBlocks, b.titleSoundBlocks);
    EXPECT_EQ(a.titleSeconds, b.titleSeconds);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.eventCount, b.eventCount);
    EXPECT_EQ(a.backgroundColour, b.backgroundColour);
    EXPECT_EQ(a.cursorId, b.cursorId);
    // Compares raw bytes, so unused bytes of the structure count too, for example those behind the
    // end of a face name.
    EXPECT_EQ(0, std::memcmp(&a.fontChoice, &b.fontChoice, sizeof(FontChoice)));
    // The sizes are asserted before the bytes are compared, because memcmp takes its length from a
    // and would read past the end of a shorter b.
    ASSERT_EQ(a.journal.size(), b.journal.size());
    EXPECT_EQ(0, std::memcmp(a.journal.data(), b.journal.data(), a.journal.size() * sizeof(SequenceEvent)));
    ASSERT_EQ(a.cursorTrack.size(), b.cursorTrack.size());
    EXPECT_EQ(0, std::memcmp(a.cursorTrack.data(), b.cursorTrack.data(),
                             a.cursorTrack.size() * sizeof(CursorSample)));
}

TEST(ProjectJson, ProjectsComeBackWhole)
{
    const Project p = makeProject();
    const QByteArray text = projectToJson(p);
    // The blank after the colon is part of the expected text, so this also depends on the indented
    // form of the JSON.
    EXPECT_TRUE(text.contains("\"format\": 1")) << text.left(200).toStdString();
    const ProjectParse parse = parseProjectJson(text);
    ASSERT_TRUE(parse.ok) << parse.error;
    const Project &q = parse.project;
    EXPECT_EQ(q.videoPath, p.videoPath);
    EXPECT_EQ(q.fingerprint, p.fingerprint);
    EXPECT_EQ(q.orientation, p.orientation);
    EXPECT_EQ(q.signatureOn, p.signatureOn);
    EXPECT_EQ(q.outputFps, p.outputFps);
    // The loop below indexes both takes, so a wrong count has to end the test here.
    ASSERT_EQ(q.takes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        expectSameSequence(q.takes[i].sequence, p.takes[i].sequence);
        EXPECT_EQ(q.takes[i].soundTrackFile, p.takes[i].soundTrackFile);
    }
    // A second write of what was read is the same text: nothing is lost or added on the way.
    EXPECT_EQ(projectToJson(q), text);
}

// Builds a fresh document on each call, so an edit made for one damage case cannot leak into the
// next.
QJsonObject validRoot() { return QJsonDocument::fromJson(projectToJson(makeProject())).object(); }

// Edits one value of the first sequence.
void editSequence(QJsonObject &root, const std::function<void(QJsonObject &)> &edit)
{
    // Qt's JSON arrays and objects are values: toArray and toObject hand out copies. Each changed
    // level has to be stored back into the one above it, or the edit is lost without any error.
    QJsonArray list = root["sequences"].toArray();
    QJsonObject s = list[0].toObject();
    edit(s);
    list[0] = s;
    root["sequences"] = list;
}

// Changes one key of one journal entry in the first sequence. The index counts from 0, so 0 is the
// opening play event, 3 the rate change and 5 the closing event.
void editEvent(QJsonObject &root, int index, const char *key, const QJsonValue &value)
{
    editSequence(root, [&](QJsonObject &s) {
        QJsonArray journal = s["journal"].toArray();
        QJsonObject e = journal[index].toObject();
        e[key] = value;
        journal[index] = e;
        s["journal"] = journal;
    });
}

// One way to spoil a valid project. The edit receives the root of a valid document, and the
// message is searched for as a substring, so it needs to hold just enough to identify the
// offending value.
struct BadCase {
    const char *name;
    std::function<void(QJsonObject &)> edit;
    const char *message; // a part of the error text
};

TEST(ProjectJson, DamagedAndOutOfRangeValuesAreRefusedByName)
{
    // Several cases sit directly on a limit: fps 0 and 16 around the range 1 to 15, a title of 255
    // characters against 254, and video frame 300 in a video of 300 frames. Shifting a limit in
    // the parser means changing its case here.
    const std::vector<BadCase> cases{
        {"newer format", [](QJsonObject &r) { r["format"] = 2; }, "newer version"},
        {"no format", [](QJsonObject &r) { r.remove("format"); }, "no format"},
        {"fps 0", [](QJsonObject &r) { r["outputFps"] = 0; }, "outputFps is 0, outside 1 to 15"},
        {"fps 16", [](QJsonObject &r) { r["outputFps"] = 16; }, "outputFps"},
        {"fps fraction", [](QJsonObject &r) { r["outputFps"] = 7.5; }, "outputFps is not a whole number"},
        {"orientation", [](QJsonObject &r) { r["orientation"] = 8; }, "orientation"},
        {"strip text", [](QJsonObject &r) { r["signatureStrip"] = "yes"; }, "signatureStrip"},
        {"relative path",
         [](QJsonObject &r) {
             QJsonObject v = r["video"].toObject();
             v["path"] = "clip.avi";
             r["video"] = v;
         },
         "video.path is not an absolute path"},
        {"no frame count",
         [](QJsonObject &r) {
             QJsonObject v = r["video"].toObject();
             v.remove("frameCount");
             r["video"] = v;
         },
         "video.frameCount is missing"},
        {"sequences not a list", [](QJsonObject &r) { r["sequences"] = 3; }, "sequences is not a list"},
        {"background colour",
         [](QJsonObject &r) { editSequence(r, [](QJsonObject &s) { s["background"] = "#1234567"; }); },
         "sequences[0].background"},
        {"text colour",
         [](QJsonObject &r) {
             editSequence(r, [](QJsonObject &s) {
                 QJsonObject f = s["font"].toObject();
                 f["textColour"] = "red";
                 s["font"] = f;
             });
         },
         "sequences[0].font.textColour"},
        {"face name too long",
         [](QJsonObject &r) {
             editSequence(r, [](QJsonObject &s) {
                 QJsonObject f = s["font"].toObject();
                 f["faceName"] = QString(40, 'x');
                 s["font"] = f;
             });
         },
         "faceName"},
        {"title seconds",
         [](QJsonObject &r) { editSequence(r, [](QJsonObject &s) { s["titleSeconds"] = 11; }); },
         "sequences[0].titleSeconds"},
        {"title too long",
         [](QJsonObject &r) { editSequence(r, [](QJsonObject &s) { s["title"] = QString(255, 'a'); }); },
         "longer than 254"},
        {"pointer", [](QJsonObject &r) { editSequence(r, [](QJsonObject &s) { s["pointer"] = 20001; }); },
         "pointer pictures"},
        {"same number",
         [](QJsonObject &r) {
             // The first sequence already has number 1, so giving it to the second creates a
             // duplicate. The error names the later of the two, sequences[1].
             QJsonArray list = r["sequences"].toArray();
             QJsonObject s = list[1].toObject();
             s["number"] = 1;
             list[1] = s;
             r["sequences"] = list;
         },
         "sequences[1].number is used"},
        {"frame past the end", [](QJsonObject &r) { editEvent(r, 4, "videoFrame", 300); },
         "journal[4].videoFrame is 300"},
        {"serial out of order", [](QJsonObject &r) { editEvent(r, 2, "serial", 7); },
         "journal[2].serial is out of order"},
        {"frames go back", [](QJsonObject &r) { editEvent(r, 3, "sequenceFrame", 5); },
         "journal[3].sequenceFrame goes back"},
        {"opening not play", [](QJsonObject &r) { editEvent(r, 0, "kind", "pause"); },
         "journal[0] does not open"},
        {"early end", [](QJsonObject &r) { editEvent(r, 2, "kind", "end"); }, "journal[2] ends the journal"},
        {"unknown kind", [](QJsonObject &r) { editEvent(r, 1, "kind", "jump"); }, "journal[1].kind"},
        {"rate", [](QJsonObject &r) { editEvent(r, 3, "rate", 51); }, "journal[3].rate"},
        {"one event",
         [](QJsonObject &r) {
             // Leaves just the opening event; a journal needs its closing event as well.
             editSequence(r, [](QJsonObject &s) { s["journal"] = QJsonArray{s["journal"].toArray()[0]}; });
         },
         "fewer than"},
        {"pointer sample",
         [](QJsonObject &r) {
             editSequence(r, [](QJsonObject &s) {
                 QJsonArray t = s["pointerTrack"].toArray();
                 // Only the second coordinate is bad, so the message must point inside the pair:
                 // sample 2, element 1.
                 t[2] = QJsonArray{1, -4};
                 s["pointerTrack"] = t;
             });
         },
         "pointerTrack[2][1]"},
        {"track in another folder",
         [](QJsonObject &r) {
             // This name is refused for leading out of the project folder. The case after it, a
             // bare "..", contains no separator and must be refused all the same.
             editSequence(r, [](QJsonObject &s) { s["soundTrack"] = "../x/SoundTrack1.avi"; });
         },
         "plain file name"},
        {"hidden track",
         [](QJsonObject &r) { editSequence(r, [](QJsonObject &s) { s["soundTrack"] = ".."; }); },
         "plain file name"},
    };
    for (const BadCase &c : cases) {
        QJsonObject root = validRoot();
        c.edit(root);
        const ProjectParse parse = parseProjectJson(QJsonDocument(root).toJson());
        EXPECT_FALSE(parse.ok) << c.name;
        EXPECT_NE(parse.error.find(c.message), std::string::npos) << c.name << ": " << parse.error;
        // A refused file yields no takes, even when the damage lies in the second sequence and the
        // first one was fine.
        EXPECT_TRUE(parse.project.takes.empty()) << c.name;
    }
    // The counter-check: the unedited document parses, so the refusals above come from the edits
    // and not from the fixture.
    EXPECT_TRUE(parseProjectJson(QJsonDocument(validRoot()).toJson()).ok);
}

TEST(ProjectJson, TextThatIsNoProjectIsRefused)
{
    // Covers different stages of refusal: empty and cut-off text, valid JSON that is not an
    // object, an object with a format but nothing else, and a number too large for a double.
    for (const char *text : {"", "{", "[1, 2]", "{\"format\": 1}", "\"format\"", "{\"format\": 1e400}"}) {
        const ProjectParse parse = parseProjectJson(QByteArray(text));
        EXPECT_FALSE(parse.ok) << text;
        EXPECT_FALSE(parse.error.empty()) << text;
    }
    // A newer format is flagged separately from the error text, so a caller can tell it from
    // damage without searching the message.
    EXPECT_TRUE(parseProjectJson("{\"format\": 9}").newerFormat);
    // A format number no integer holds is told as it is written.
    const ProjectParse huge = parseProjectJson("{\"format\": 1.1e61}");
    EXPECT_TRUE(huge.newerFormat);
    EXPECT_NE(huge.error.find("(format 1.1e+61)"), std::string::npos) << huge.error;
}

TEST(ProjectJson, FingerprintDifferencesNameWhatDiffers)
{
    const VideoFingerprint a{1000, 300, 320, 240, 666667};
    // An empty string means the fingerprints match. The first argument is the expected one: the
    // messages read "is (second) instead of (first)".
    EXPECT_EQ(fingerprintDifference(a, a), "");
    VideoFingerprint b = a;
    b.frameCount = 299;
    b.width = 640;
    const std::string text = fingerprintDifference(a, b);
    EXPECT_NE(text.find("frame count is 299 instead of 300"), std::string::npos) << text;
    EXPECT_NE(text.find("frame size is 640 x 240 instead of 320 x 240"), std::string::npos) << text;
    // The unchanged file size must not be mentioned. The search includes the number because "frame
    // size is 640" also contains "size is".
    EXPECT_EQ(text.find("size is 1000"), std::string::npos) << text;
}

void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before a test goes on to read or copy it. The folder must already exist,
    // as the stream creates none.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path &path)
{
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file is there.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProjectFolder, SavesLoadsAndResavesItsTracks)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const std::filesystem::path base = scratch.path().toStdString();
    writeFile(base / "rec1.avi", "first take's sound");
    writeFile(base / "rec3.avi", "second take's sound");
    Project p = makeProject();
    p.takes[0].soundTrackSource = (base / "rec1.avi").string();
    p.takes[1].soundTrackSource = (base / "rec3.avi").string();
    const std::filesystem::path folder = base / "demo.tvrproj";
    // An empty string reports success; otherwise it is the error text, which the assertion prints.
    // The tracks are copied from soundTrackSource into the folder under names made from the
    // sequence numbers, 1 and 3.
    ASSERT_EQ(saveProjectFolder(folder, p, nullptr), "");
    EXPECT_EQ(readFile(folder / "SoundTrack1.avi"), "first take's sound");
    EXPECT_EQ(readFile(folder / "SoundTrack3.avi"), "second take's sound");

    // Loading takes the path of the project file here and that of the folder further down; both
    // must work.
    ProjectLoad load = loadProjectFolder(folder / kProjectFileName);
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_TRUE(load.missingTracks.empty());
    ASSERT_EQ(load.project.takes.size(), 2u);
    // This take had no track file name when it was saved, so the name read back is the one the
    // save chose and wrote into the JSON.
    EXPECT_EQ(load.project.takes[1].soundTrackFile, "SoundTrack3.avi");
    EXPECT_EQ(readFile(load.project.takes[1].soundTrackSource), "second take's sound");

    // Saved over itself without the first take, and with another take numbered 1 recorded since:
    // the old track is replaced only once the new project stands, and nothing stale stays.
    Project next = load.project;
    // The take that remains is number 3, and its sound source now lies inside the very folder
    // about to be saved over. The save must not remove that file before it is safely part of the
    // new project.
    next.takes.erase(next.takes.begin());
    writeFile(base / "new1.avi", "a new take one");
    next.takes.push_back({makeSequence(1, 50, "New one"), "", (base / "new1.avi").string()});
    ASSERT_EQ(saveProjectFolder(folder, next, nullptr), "");
    load = loadProjectFolder(folder);
    ASSERT_TRUE(load.ok) << load.error;
    ASSERT_EQ(load.project.takes.size(), 2u);
    EXPECT_EQ(readFile(load.project.takes[0].soundTrackSource), "second take's sound");
    EXPECT_EQ(readFile(load.project.takes[1].soundTrackSource), "a new take one");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified. Sorting goes by byte value, which puts the capital S of the
    // tracks before project.json.
    std::sort(names.begin(), names.end());
    // The new take 1 got the suffix -1 because SoundTrack1.avi still belonged to the previous
    // project while its copy was made. The exact list also shows that the old track is gone and no
    // temporary file is left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"SoundTrack1-1.avi", "SoundTrack3.avi", "project.json"}));
}

TEST(ProjectFolder, RepeatedSavesCopyATrackOnce)
{
    QTemporaryDir scratch;
    const std::filesystem::path base = scratch.path().toStdString();
    writeFile(base / "rec1.avi", "sound");
    Project p = makeProject();
    p.takes.resize(1);
    p.takes[0].soundTrackSource = (base / "rec1.avi").string();
    // Passed to both saves, this carries the knowledge of what was already copied from one to the
    // next.
    TrackCopies copies;
    const std::filesystem::path folder = base / "recovery";
    ASSERT_EQ(saveProjectFolder(folder, p, &copies), "");
    ASSERT_EQ(saveProjectFolder(folder, p, &copies), "");
    EXPECT_TRUE(std::filesystem::exists(folder / "SoundTrack1.avi"));
    // A second copy would have appeared under the suffixed name, as in the test above.
    EXPECT_FALSE(std::filesystem::exists(folder / "SoundTrack1-1.avi"));
}

TEST(ProjectFolder, FaultsAreReportedAndMissingTracksListed)
{
    QTemporaryDir scratch;
    const std::filesystem::path base = scratch.path().toStdString();
    EXPECT_NE(loadProjectFolder(base / "none.tvrproj").error.find("does not exist"), std::string::npos);
    // The folder exists but holds no project file, which is reported differently from a missing
    // folder and from a file with broken JSON.
    std::filesystem::create_directory(base / "empty.tvrproj");
    EXPECT_NE(loadProjectFolder(base / "empty.tvrproj").error.find("cannot be read"), std::string::npos);
    std::filesystem::create_directory(base / "bad.tvrproj");
    writeFile(base / "bad.tvrproj" / kProjectFileName, "{\"format\": 1, ");
    EXPECT_NE(loadProjectFolder(base / "bad.tvrproj").error.find("not valid JSON"), std::string::npos);

    Project p = makeProject();
    writeFile(base / "rec1.avi", "sound");
    p.takes[0].soundTrackSource = (base / "rec1.avi").string();
    ASSERT_EQ(saveProjectFolder(base / "p.tvrproj", p, nullptr), "");
    std::filesystem::remove(base / "p.tvrproj" / "SoundTrack1.avi");
    const ProjectLoad load = loadProjectFolder(base / "p.tvrproj");
    // A lost sound track does not fail the load; the project opens and the loss is listed beside
    // it.
    ASSERT_TRUE(load.ok);
    // The list holds positions in takes, not sequence numbers: 0 is the take numbered 1. The
    // second take never had a track, so it is not counted as missing.
    EXPECT_EQ(load.missingTracks, (std::vector<std::size_t>{0}));
    // The source is left empty instead of naming a file that is not there.
    EXPECT_TRUE(load.project.takes[0].soundTrackSource.empty());
}

} // namespace
