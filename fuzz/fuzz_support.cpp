#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/parameter_set.h"
#include "common/session.h"
#include "common/user_interface.h"
#include "nucleus/clock.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_log.h"
#include "nucleus/task_table.h"

namespace qnw::fuzz {
namespace {

class QuietUserInterface : public UserInterface {
public:
    void GeneralErrorBox(const std::string&, const std::string&, const std::string&) override {}
    void OneLineWarning(const std::string&) override {}
    bool OpenDocument(const std::string&) override { return false; }
};

// The error_code overload keeps a failed removal from throwing while the process is exiting.
void RemoveScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDirectory(), ignored);
}

}  // namespace

// Only the first break divides the input; later ones stay in the second part. A break at the very
// end gives an empty second part with split true, which differs from no break at all.
Parts SplitParts(std::string_view input) {
    Parts parts;
    const std::size_t at = input.find(kPartBreak);
    if (at == std::string_view::npos) {
        parts.first = input;
        return parts;
    }
    parts.first = input.substr(0, at);
    parts.second = input.substr(at + kPartBreak.size());
    parts.split = true;
    return parts;
}

const std::string& ScratchDirectory() {
    static const std::string dir = [] {
        // Every case rewrites its files: in memory that costs nothing, while a disk may
        // discard the blocks of each truncated file.
        char inMemory[] = "/dev/shm/qnw_fuzz_XXXXXX";
        // mkdtemp writes the final name into its argument, hence the writable arrays; the /tmp
        // template is tried only when this one fails.
        if (::mkdtemp(inMemory)) return std::string(inMemory);
        char name[] = "/tmp/qnw_fuzz_XXXXXX";
        if (!::mkdtemp(name)) {
            std::perror("qnw fuzz: cannot make a scratch directory");
            std::abort();
        }
        return std::string(name);
    }();
    // Registered after dir is built, so at exit the handler runs before that string is destroyed
    // and can still read it. An abort runs no exit handlers and leaves the directory in place.
    static const bool cleanup = [] {
        std::atexit(RemoveScratchDirectory);
        return true;
    }();
    (void)cleanup;
    return dir;
}

std::string ScratchFile(const std::string& name) { return ScratchDirectory() + "/" + name; }

void WriteScratchFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The close is checked too, because buffered bytes may fail to reach the file only then.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(("qnw fuzz: cannot write " + path).c_str());
        std::abort();
    }
}

void RemoveScratchFile(const std::string& path) { std::remove(path.c_str()); }

void ResetNucleusForCase() {
    // Static because the nucleus is handed their addresses and may use them after this call
    // returns. The clock starts from a fixed time, so a case does not depend on the real date.
    static QuietUserInterface ui;
    static FakeClock clock(TimeOfDay{2024, 3, 9, 14, 3, 27, 50});
    static const bool once = [] {
        SetUserInterface(&ui);
        SetClock(&clock);
        SetCommandLineBatch(false);
        // Reports success without writing a parameter file.
        SetParameterFileWriter([](const ParameterSet&, int) { return 0; });
        return true;
    }();
    (void)once;
    ParameterSet set;
    set.workingDirectory = ScratchDirectory();
    set.parameterFileName = ScratchFile("obs.QNP");
    set.historyFileName = ScratchFile("obs.QNL");
    set.numcom = 11;
    SetCurrentParameters(set);
    ResetTaskTable();
    ClearPendingLog();
    SetRunLogChanged(0);
}

}  // namespace qnw::fuzz

#include <algorithm>
#include <vector>

#include "common/file_table.h"

namespace qnw::fuzz {

void ReadSomeValues(TFileTable& table, int n) {
    TFileEntry e;
    if (!KxeGetEntry(table, n, e) || !e.open) return;
    // A task sizes its buffers from the dimensions: bound them so a huge claim costs
    // nothing here, while the reader still sees the claimed dimensions.
    constexpr int kMostValues = 1 << 16;
    std::vector<float> values(kMostValues);
    if (e.kind == kImageKind) {
        // A claimed width of 100000 is cut to 65536 and a negative one to 0, so count never
        // exceeds the buffer.
        const int count = std::clamp(e.lx, 0, kMostValues);
        // The rows cover both ends of the image and one step beyond each. Results are ignored: the
        // reads need only return without a crash.
        for (int y : {0, 1, e.ly - 1, e.ly, -1}) KxeRead2D(table, n, y, count, values);
        KxeRead2D(table, n, e.ly - 1, count, values, false);
    } else {
        const int count = std::clamp(e.lz, 0, kMostValues);
        KxeRead3D(table, n, 0, 0, count, values);
        KxeRead3D(table, n, e.lx - 1, e.ly - 1, count, values);
        KxeRead3D(table, n, e.lx, e.ly, count, values);
        for (int i = 0; i < 4; ++i) KxeRead3DBlitz(table, n, values);
    }
}

// The fuzzer records an abort as a failing case and keeps the input that led to it.
void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "qnw fuzz: broken promise: %s\n", what);
    std::abort();
}

}  // namespace qnw::fuzz
