// Fuzz target: the project-file reader fed the bytes as project.json text.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "sequences/project_json.h"

#include <QByteArray>

namespace fuzz {

namespace {

// Parses the bytes as a project and checks the result from both sides. A refusal must carry an
// error and an empty project; an accepted project must keep its values within limits and come
// through a write and a second parse unchanged. Inputs above 256 KiB are skipped and, like refused
// ones, return with opened still E_FAIL.
constexpr size_t kMaxInputBytes = 1 << 18;

} // namespace

// A project that reads must write out and read back as the same project, every value in range;
// one that does not read must say why and hand back nothing.
FuzzRun runProjectReader(const uint8_t *data, size_t size)
{
    FuzzRun run;
    if (size > kMaxInputBytes)
        return run;
    const ProjectParse parse =
        parseProjectJson(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!parse.ok) {
        FUZZ_CHECK(!parse.error.empty(), "a refused project says why");
        FUZZ_CHECK(parse.project.takes.empty() && parse.project.videoPath.empty(),
                   "a refused project is empty");
        return run;
    }
    run.opened = S_OK;
    const Project &project = parse.project;
    FUZZ_CHECK(project.outputFps >= 1 && project.outputFps <= 15, "the output rate is in range");
    FUZZ_CHECK(project.orientation >= 0 && project.orientation <= 7, "the orientation is in range");
    for (const ProjectTake &take : project.takes) {
        const Sequence &s = take.sequence;
        // The size test comes first because front() and back() are undefined on an empty journal.
        FUZZ_CHECK(s.journal.size() >= 2 && s.journal.front().kind == EV_PLAY &&
                       s.journal.back().kind == EV_END,
                   "a journal opens with play and ends with end");
        // As a journal has at least two events, any take at all also requires a frameCount of at
        // least 1.
        for (const SequenceEvent &e : s.journal)
            FUZZ_CHECK(e.videoFrame >= 0 && e.videoFrame < project.fingerprint.frameCount,
                       "journal frames lie inside the video");
        FUZZ_CHECK(s.titleSeconds >= 1 && s.titleSeconds <= 10, "title seconds are in range");
        FUZZ_CHECK(take.soundTrackFile.find('/') == std::string::npos, "a sound track stays in its folder");
        // Counts takes here.
        ++run.units;
    }
    // The input's spacing or key order may differ from the writer's, so the first written text is
    // the reference. Comparing two written texts covers whatever projectToJson writes without
    // needing to compare Project objects.
    const QByteArray written = projectToJson(project);
    const ProjectParse again = parseProjectJson(written);
    FUZZ_CHECK(again.ok, "a written project reads back");
    FUZZ_CHECK(projectToJson(again.project) == written, "a project survives a write and a read");
    run.loaded = true;
    return run;
}

int fuzzOneProjectReader(const uint8_t *data, size_t size)
{
    runProjectReader(data, size);
    return 0;
}

} // namespace fuzz

#ifdef TVR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::fuzzOneProjectReader(data, size);
}
#endif
