// What the library gives sequential readers beyond one spectrum a call (views into its
// block, rows of spectra) and how a table owned by one thread answers the others.
#include "common/file_table.h"
#include "common/parameter_set.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace qnw {
namespace {

using test::TempDir;

CubeHeader Cube(int lx, int ly, int lz) {
    CubeHeader h;
    h.lx = lx;
    h.ly = ly;
    h.lz = lz;
    return h;
}

int OpenCube(TFileTable& t, int n, const std::string& path, int lx, int ly, int lz, int format = 0) {
    EXPECT_EQ(KxeAssign3D(t, n, Cube(lx, ly, lz), "", path), 0);
    return KxeOpenFile(t, n, format);
}

// Every spectrum of the cube by KxeRead3DBlitz, the reference the other paths must match.
std::vector<float> BySingleSpectra(const std::string& path, int lx, int ly, int lz, int format) {
    TFileTable t;
    EXPECT_EQ(OpenCube(t, 0, path, lx, ly, lz, format), 0);
    std::vector<float> all, s(static_cast<std::size_t>(lz));
    for (int i = 0; i < lx * ly; ++i) {
        EXPECT_EQ(KxeRead3DBlitz(t, 0, s), 0);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

// The cube's values made to survive the old format's 16-bit words too.
std::vector<float> Values(int lx, int ly, int lz) {
    std::vector<float> v = test::Ramp(static_cast<std::size_t>(lx * ly * lz));
    for (std::size_t i = 0; i < v.size(); i += 7) v[i] = -v[i];
    return v;
}

TEST(FileTableRuns, ViewsAndRowsOfSpectraGiveWhatSingleSpectraGive) {
    struct Case {
        const char* what;
        int lx, ly, lz;
        bool otherOrder;
        int format;
    };
    // 300 x 64 x 16 spans several blocks, so views meet the block's end mid-spectrum.
    const Case cases[] = {
        {"our order", 300, 64, 15, false, kCurrentFormat},
        {"other byte order", 7, 5, 3, true, kCurrentFormat},
        {"one channel", 9, 4, 1, false, kCurrentFormat},
        {"old format", 6, 5, 4, false, kOldFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("c.QN3");
        if (c.format == kOldFormat) {
            TFileTable w;
            ASSERT_EQ(KxeAssign3D(w, 0, Cube(c.lx, c.ly, c.lz), "", path), 0);
            ASSERT_EQ(KxeCreateFile(w, 0, kOldFormat), 0);
            ASSERT_EQ(KxeWrite3DBlitzSpectra(w, 0, c.lx * c.ly, Values(c.lx, c.ly, c.lz)), 0);
            ASSERT_EQ(KxeCloseAll(w), 0);
        } else {
            test::WriteCubeFile(path, c.lx, c.ly, c.lz, Values(c.lx, c.ly, c.lz), c.otherOrder);
        }
        const std::vector<float> want = BySingleSpectra(path, c.lx, c.ly, c.lz, c.format);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(c.lx * c.ly * c.lz));

        TFileTable t;
        ASSERT_EQ(OpenCube(t, 0, path, c.lx, c.ly, c.lz, c.format), 0);
        std::vector<float> viewed, scratch(static_cast<std::size_t>(c.lz));
        for (int i = 0; i < c.lx * c.ly; ++i) {
            std::span<const float> view;
            ASSERT_EQ(KxeView3DBlitz(t, 0, scratch, view), 0) << i;
            ASSERT_EQ(view.size(), static_cast<std::size_t>(c.lz));
            viewed.insert(viewed.end(), view.begin(), view.end());
        }
        EXPECT_EQ(viewed, want);
        std::span<const float> past;
        EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, past), 121);  // the trailer is no spectrum

        // Rows of spectra, the first row one short: the fast path starts mid-row.
        ASSERT_EQ(KxeRead3D(t, 0, 0, 0, c.lz, scratch), 0);
        std::vector<float> rows(scratch.begin(), scratch.end()), row(static_cast<std::size_t>(c.lx * c.lz));
        ASSERT_EQ(KxeRead3DBlitzSpectra(t, 0, c.lx - 1, row), 0);
        rows.insert(rows.end(), row.begin(), row.end() - c.lz);
        for (int y = 1; y < c.ly; ++y) {
            ASSERT_EQ(KxeRead3DBlitzSpectra(t, 0, c.lx, row), 0) << y;
            rows.insert(rows.end(), row.begin(), row.end());
        }
        EXPECT_EQ(rows, want);
        EXPECT_EQ(KxeRead3DBlitzSpectra(t, 0, 1, row), 121);
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
}

TEST(FileTableRuns, RowsOfSpectraWriteTheBytesSingleSpectraWrite) {
    TempDir dir;
    const int lx = 5, ly = 3, lz = 4;
    const std::vector<float> v = Values(lx, ly, lz);
    for (const char* name : {"singles.QN3", "rows.QN3"}) {
        TFileTable t;
        ASSERT_EQ(KxeAssign3D(t, 0, Cube(lx, ly, lz), "", dir.file(name)), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
        for (int y = 0; y < ly; ++y) {
            const std::span<const float> row = std::span<const float>(v).subspan(static_cast<std::size_t>(y * lx * lz),
                                                                               static_cast<std::size_t>(lx * lz));
            if (std::string(name) == "rows.QN3") {
                ASSERT_EQ(KxeWrite3DBlitzSpectra(t, 0, lx, row), 0);
            } else {
                for (int x = 0; x < lx; ++x)
                    ASSERT_EQ(KxeWrite3DBlitz(t, 0, row.subspan(static_cast<std::size_t>(x * lz), lz)), 0);
            }
        }
        // Past the data area: refused, the trailer untouched.
        EXPECT_EQ(KxeWrite3DBlitzSpectra(t, 0, 1, v), 131);
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
    EXPECT_EQ(test::ReadAll(dir.file("rows.QN3")), test::ReadAll(dir.file("singles.QN3")));
}

TEST(FileTableRuns, RowsOfSpectraRefuseWhatTheyCannotHold) {
    TempDir dir;
    test::WriteCubeFile(dir.file("c.QN3"), 4, 2, 3, Values(4, 2, 3));
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), 4, 2, 3), 0);
    std::vector<float> small(5), scratch(2);
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, 0, 2, small), 121);  // 6 values do not fit in 5
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, 0, -1, small), 121);
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, kFileTableEntries, 1, small), 121);
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, 3, 1, small), 121);  // nothing open there
    std::span<const float> view;
    EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, view), 121);  // the first goes through scratch
    EXPECT_EQ(KxeView3DBlitz(t, -1, small, view), 121);
}

// The owner's side of the hand-over between threads, one step at a time.
class Steps {
public:
    void Reach(int step) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = step;
        cv_.notify_all();
    }
    void Await(int step) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return step_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int step_ = 0;
};

TEST(FileTableRuns, OwnedTableClosesAtItsOwnersNextAccessNeverUnderIt) {
    TempDir dir;
    const int lx = 4, ly = 3, lz = 5;
    const std::vector<float> v = Values(lx, ly, lz);
    test::WriteCubeFile(dir.file("c.QN3"), lx, ly, lz, v);
    TFileTable t;
    KxeReserveTable(t);
    Steps steps;
    std::vector<float> held;
    int afterRequest = -1;
    bool openAfterRequest = true;
    std::thread owner([&] {
        KxeClaimTable(t);
        EXPECT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
        std::vector<float> scratch(lz);
        std::span<const float> view;
        EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, view), 0);
        EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, view), 0);  // a view into the block
        steps.Reach(1);
        steps.Await(2);
        // The other thread asked: the block the view lies in is still there.
        held.assign(view.begin(), view.end());
        afterRequest = KxeRead3DBlitz(t, 0, scratch);
        openAfterRequest = KxeIsOpen(t, 0);
        KxeReleaseTable(t);
    });
    steps.Await(1);
    // Another thread: its closes only ask, its other calls are refused untouched.
    std::vector<float> s(lz);
    EXPECT_EQ(KxeRead3DBlitz(t, 0, s), 121);
    EXPECT_FALSE(KxeIsOpen(t, 0));
    EXPECT_EQ(KxeCloseAll(t), 0);
    EXPECT_TRUE(KxeRequestClose(t));
    steps.Reach(2);
    owner.join();
    EXPECT_EQ(held, std::vector<float>(v.begin() + lz, v.begin() + 2 * lz));
    EXPECT_EQ(afterRequest, 121);  // as on a file closed by an abort
    EXPECT_FALSE(openAfterRequest);
    // Released: any thread uses the table again, under its lock.
    EXPECT_FALSE(KxeRequestClose(t));
    EXPECT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
    EXPECT_EQ(KxeRead3DBlitz(t, 0, s), 0);
    EXPECT_EQ(s, std::vector<float>(v.begin(), v.begin() + lz));
    EXPECT_EQ(KxeCloseAll(t), 0);
}

TEST(FileTableRuns, ReleaseClosesWhatTheOwnerLeftOpen) {
    TempDir dir;
    test::WriteCubeFile(dir.file("c.QN3"), 2, 2, 2, Values(2, 2, 2));
    TFileTable t;
    KxeReserveTable(t);
    std::thread owner([&] {
        KxeClaimTable(t);
        EXPECT_EQ(OpenCube(t, 4, dir.file("c.QN3"), 2, 2, 2), 0);
        EXPECT_TRUE(KxeIsOpen(t, 4));
        EXPECT_FALSE(KxeRequestClose(t));  // the owner closes its files itself
        KxeReleaseTable(t);
    });
    owner.join();
    EXPECT_FALSE(KxeIsOpen(t, 4));
}

}  // namespace
}  // namespace qnw
