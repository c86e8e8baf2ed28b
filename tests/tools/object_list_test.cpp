/*
 * Tests the object list in memory, its binary file, its grid and the checks on a new entry.
 * Objects are inserted at the top and pushed down by later ones; WriteObjectList saves the site as
 * a 32-byte header followed by 68 bytes an object, and ReadObjectList replaces the slots with what
 * the file holds. Short files are tolerated: missing header fields take defaults and a partial
 * object is dropped. The tests that use files each work in their own temporary directory.
 */
#include "tools/object_list.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// The sign is held apart from the degrees, as -1 and 45. The fractions 3.5 and 8.25 are exact in
// binary, so they pass through a file without rounding.
TObjectEntry Object(const std::string& name, int h) {
    TObjectEntry e;
    e.Used = 1;
    e.Name = name;
    e.AlphaH = h;
    e.AlphaM = 12;
    e.AlphaS = 3.5f;
    e.DeltaSign = -1;
    e.DeltaD = 45;
    e.DeltaM = 7;
    e.DeltaS = 8.25f;
    e.Epoch = 1950.0f;
    return e;
}

TEST(ObjectList, FirstUseCreatesAnEmptyFileWithTheDefaultSite) {
    test::TempDir dir;
    ObjectSlots list;
    // This stale entry shows that reading clears the slots even when there is no file to fill them
    // from.
    list[0] = Object("old", 1);
    const QnrSite site = ReadObjectList(dir.file("qnw_prec.tmp"), list);
    EXPECT_TRUE(std::filesystem::exists(dir.file("qnw_prec.tmp")));
    EXPECT_EQ(site.siteIndex, 1);
    EXPECT_EQ(site.ltUt, 0);
    EXPECT_EQ(site.longDeg, -155);
    EXPECT_EQ(UsedObjectCount(list), 0);
}

TEST(ObjectList, WritesTheByteLayoutAndReadsItBack) {
    test::TempDir dir;
    ObjectSlots list;
    InsertObjectAtTop(list, Object("NGC 7331", 22));
    // The name fills its 32 bytes completely, so the reader has to stop at the field width instead
    // of searching for a zero byte.
    InsertObjectAtTop(list, Object(std::string(32, 'x'), 3));  // a name without terminator
    QnrSite site;
    site.siteIndex = 6;
    site.ltUt = -4;
    ASSERT_TRUE(WriteObjectList(dir.file("a.QNR"), site, list));
    const std::string bytes = test::ReadAll(dir.file("a.QNR"));
    ASSERT_EQ(bytes.size(), 32u + 2 * 68u);
    // Integers are stored low byte first: the site index at offset 0 and ltUt at offset 28, where
    // -4 is fc ff ff ff. The explicit length 4 is needed because the literals contain zero bytes.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x06\0\0\0", 4));
    EXPECT_EQ(bytes.substr(28, 4), std::string("\xfc\xff\xff\xff", 4));
    // Inside a record the name starts at byte 4 and AlphaH at byte 36. The object inserted last
    // comes first, so NGC 7331 is in the second record, at offset 32 + 68 = 100.
    EXPECT_EQ(bytes.substr(32 + 4, 32), std::string(32, 'x'));
    EXPECT_EQ(bytes.substr(32 + 68 + 36, 4), std::string("\x16\0\0\0", 4));  // AlphaH 22

    ObjectSlots back;
    const QnrSite readSite = ReadObjectList(dir.file("a.QNR"), back);
    EXPECT_EQ(readSite.siteIndex, 6);
    EXPECT_EQ(readSite.ltUt, -4);
    EXPECT_EQ(UsedObjectCount(back), 2);
    EXPECT_EQ(back[0].Name, std::string(32, 'x'));
    EXPECT_EQ(back[1].Name, "NGC 7331");
    EXPECT_EQ(back[1].DeltaSign, -1);
    EXPECT_FLOAT_EQ(back[1].DeltaS, 8.25f);
}

TEST(ObjectList, TruncatedFilesKeepWhatIsWhole) {
    test::TempDir dir;
    ObjectSlots list;
    InsertObjectAtTop(list, Object("b", 2));
    InsertObjectAtTop(list, Object("a", 1));
    ASSERT_TRUE(WriteObjectList(dir.file("f.QNR"), QnrSite{}, list));
    const std::string bytes = test::ReadAll(dir.file("f.QNR"));
    // The cut leaves the header, one full record and 40 of the 68 bytes of the second, so only "a"
    // can be recovered.
    test::WriteAll(dir.file("f.QNR"), bytes.substr(0, 32 + 68 + 40));
    ObjectSlots back;
    ReadObjectList(dir.file("f.QNR"), back);
    EXPECT_EQ(UsedObjectCount(back), 1);
    EXPECT_EQ(back[0].Name, "a");

    // A header cut inside the longitude: the fields from there on take the defaults.
    test::WriteAll(dir.file("h.QNR"), std::string("\x03\0\0\0\x05\0\0\0", 8));
    // The slots still hold "a" from the previous read; the count of 0 below shows that a short
    // header empties them too.
    const QnrSite site = ReadObjectList(dir.file("h.QNR"), back);
    EXPECT_EQ(site.siteIndex, 3);
    EXPECT_EQ(site.latDeg, 5);
    EXPECT_EQ(site.latMin, 49);
    EXPECT_EQ(site.ltUt, 0);
    EXPECT_EQ(UsedObjectCount(back), 0);
}

TEST(ObjectList, FullListAddAndDelete) {
    ObjectSlots list;
    // Each insertion moves the earlier objects down one slot, so after 255 of them o254 is at the
    // top and o0 is in the last usable slot.
    for (int i = 0; i < kObjectListSize; ++i) InsertObjectAtTop(list, Object('o' + std::to_string(i), 1));
    EXPECT_EQ(list[kObjectListSize - 1].Name, "o0");
    InsertObjectAtTop(list, Object("new", 1));
    EXPECT_EQ(UsedObjectCount(list), 255);
    EXPECT_EQ(list[0].Name, "new");
    EXPECT_EQ(list[kObjectListSize - 1].Name, "o1");  // o0 dropped
    // The array has room beyond the usable size, and its last slot must stay unused even when the
    // list is full.
    EXPECT_EQ(list[kObjectSlots - 1].Used, 0);

    // Deleting closes the gap, so the object below moves up to the top.
    DeleteObject(list, 0);
    EXPECT_EQ(UsedObjectCount(list), 254);
    EXPECT_EQ(list[0].Name, "o254");

    ObjectSlots one;
    InsertObjectAtTop(one, Object("only", 1));
    DeleteObject(one, 0);
    EXPECT_EQ(UsedObjectCount(one), 0);
    EXPECT_EQ(FillObjectGrid(one)[0], GridRow{});
    DeleteObject(one, 0);  // an empty slot: nothing happens
    EXPECT_EQ(UsedObjectCount(one), 0);
}

TEST(ObjectList, GridRowsAreFormatted) {
    ObjectSlots list;
    InsertObjectAtTop(list, Object("M31", 0));
    const auto rows = FillObjectGrid(list);
    // The grid has a row for each usable slot, not only for the single object stored. Row numbers
    // start at 1, and the sign has a column of its own.
    ASSERT_EQ(rows.size(), 255u);
    EXPECT_EQ(rows[0], (GridRow{"1", "M31", "0", "12", "3.50", "-", "45", "7", "8.25", "1950.00"}));
    EXPECT_EQ(ObjectGridHeader()[9], " epoch");
}

TEST(ObjectList, EntryChecksInOrder) {
    struct Case {
        NewObjectFields f;
        const char* error;
    };
    // This entry passes the checks, with its epoch left at the default. Changing one field at a
    // time ties the error text to that field.
    auto base = [] {
        NewObjectFields f;
        f.EditName = "M1";
        f.EditAh = "5"; f.EditAm = "34"; f.EditAs = "31.9";
        f.EditDd = "22"; f.EditDm = "0"; f.EditDs = "52";
        return f;
    };
    std::vector<Case> cases;
    auto with = [&](auto change, const char* error) {
        NewObjectFields f = base();
        change(f);
        cases.push_back({f, error});
    };
    // The upper limits themselves are refused: 24 hours, 60 minutes or seconds, 90 degrees.
    // Negative degrees are refused as well, because the sign belongs to the separate box.
    with([](auto& f) { f.EditAh = "24"; }, "Invalid Alpha hours input field");
    with([](auto& f) { f.EditAh = "x"; }, "Invalid Alpha hours input field");
    with([](auto& f) { f.EditAm = "60"; }, "Invalid Alpha minutes input field");
    with([](auto& f) { f.EditAs = "60"; }, "Invalid Alpha seconds input field");
    with([](auto& f) { f.EditDd = "90"; }, "Invalid Delta degrees input field");
    with([](auto& f) { f.EditDd = "-5"; }, "Invalid Delta degrees input field");
    with([](auto& f) { f.EditDm = "-1"; }, "Invalid Delta minutes input field");
    with([](auto& f) { f.EditDs = ""; }, "Invalid Delta seconds input field");
    with([](auto& f) { f.EditEpoch = "abc"; }, "Invalid Epoch input field");
    for (const Case& c : cases) {
        TObjectEntry e;
        std::string error;
        EXPECT_FALSE(CheckNewObject(c.f, e, error));
        EXPECT_EQ(error, c.error);
    }
    NewObjectFields f = base();
    f.ComboBoxDelta = "-";
    // A name that is too long is cut to the 32 characters a record can hold, not refused.
    f.EditName = std::string(40, 'n');
    TObjectEntry e;
    std::string error;
    ASSERT_TRUE(CheckNewObject(f, e, error));
    EXPECT_EQ(e.DeltaSign, -1);
    EXPECT_EQ(e.Name.size(), 32u);
    EXPECT_FLOAT_EQ(e.Epoch, 2000.0f);
    EXPECT_FLOAT_EQ(e.AlphaS, 31.9f);
}

}  // namespace
}  // namespace qnw

namespace qnw {
namespace {

TEST(ObjectList, ALoadedFileIsOnlyReadAndAWriteKeepsNoTemporary) {
    test::TempDir dir;
    ObjectSlots list;
    // With false as the last argument an absent file is not created, unlike the first-use case
    // above.
    ReadObjectList(dir.file("absent.QNR"), list, false);
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.QNR")));
    ObjectSlots one{};
    one[0].Used = 1;
    one[0].Name = "M31";
    ASSERT_TRUE(WriteObjectList(dir.file("a.QNR"), QnrSite{}, one));
    EXPECT_EQ(std::filesystem::file_size(dir.file("a.QNR")), 100u);
    std::size_t files = 0;
    // A single regular file in the directory shows that the write left no temporary file beside
    // the result.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace qnw
