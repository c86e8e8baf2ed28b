// A QNR object list as the precession tool loads a file the user chose: the list never
// holds more than its slots, a record is taken whole or not at all, the grid shows it,
// and written again the list and its site read back the same.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/object_list.h"

using namespace qnw;

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameEntry(const TObjectEntry& a, const TObjectEntry& b) {
    return a.Used == b.Used && a.Name == b.Name && a.AlphaH == b.AlphaH && a.AlphaM == b.AlphaM &&
           SameBits(a.AlphaS, b.AlphaS) && a.DeltaSign == b.DeltaSign && a.DeltaD == b.DeltaD &&
           a.DeltaM == b.DeltaM && SameBits(a.DeltaS, b.DeltaS) && SameBits(a.Epoch, b.Epoch);
}

bool SameSite(const QnrSite& a, const QnrSite& b) {
    return a.siteIndex == b.siteIndex && a.latDeg == b.latDeg && a.latMin == b.latMin &&
           SameBits(a.latSec, b.latSec) && a.longDeg == b.longDeg && a.longMin == b.longMin &&
           SameBits(a.longSec, b.longSec) && a.ltUt == b.ltUt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("objects.QNR");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    static ObjectSlots list;  // 256 entries: kept off the stack
    const QnrSite site = ReadObjectList(path, list, false);

    const std::size_t records =
        size < static_cast<std::size_t>(kQnrHeaderBytes) ? 0 : (size - kQnrHeaderBytes) / kQnrRecordBytes;
    const int expected = static_cast<int>(std::min<std::size_t>(records, kObjectListSize));
    fuzz::Require(UsedObjectCount(list) == expected, "every whole record, at most the list");
    for (int i = 0; i < kObjectSlots; ++i) {
        fuzz::Require((list[i].Used == 1) == (i < expected), "records fill the list from slot 0");
        fuzz::Require(list[i].Name.size() <= 32, "a name of 32 characters at most");
    }
    const std::vector<GridRow> grid = FillObjectGrid(list);
    fuzz::Require(grid.size() == static_cast<std::size_t>(kObjectListSize), "a grid row per slot");
    for (int i = 0; i < kObjectListSize; ++i)
        fuzz::Require(grid[static_cast<std::size_t>(i)][1] == list[i].Name, "the grid shows the name");

    const std::string again = fuzz::ScratchFile("again.QNR");
    fuzz::Require(WriteObjectList(again, site, list), "the list is written");
    static ObjectSlots back;
    const QnrSite backSite = ReadObjectList(again, back, false);
    fuzz::Require(SameSite(site, backSite), "the same site");
    for (int i = 0; i < kObjectSlots; ++i) fuzz::Require(SameEntry(list[i], back[i]), "the same list");
    return 0;
}
