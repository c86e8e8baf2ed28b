/*
 * Holds the object list in a fixed array owned by the caller and moves it between a binary file,
 * the grid's texts and the entry dialog. Used marks a filled slot; slots 0 to 254 are the list,
 * and slot 255 only catches what an insertion pushes out. WriteObjectList and ReadObjectList must
 * agree field by field, since the file carries no field names. CheckNewObject turns dialog texts
 * into an entry fit for InsertObjectAtTop.
 */
#include "tools/object_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_replacement.h"
#include "common/session.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Low byte first whatever the machine's own order: 258 becomes 02 01 00 00.
void PutInt(std::string& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void PutFloat(std::string& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutInt(out, static_cast<int32_t>(u));
}

bool GetInt(std::FILE* f, int& v) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    // The top byte is widened to unsigned first; shifted by 24 as an int, a byte of 128 or more
    // would reach the sign bit.
    const uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    v = static_cast<int32_t>(u);
    return true;
}
bool GetFloat(std::FILE* f, float& v) {
    int i;
    if (!GetInt(f, i)) return false;
    const uint32_t u = static_cast<uint32_t>(i);
    std::memcpy(&v, &u, 4);
    return true;
}

std::string Format(const char* format, auto... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

std::string ObjectListSettingsFile() { return SettingsFile("qnw_prec.tmp"); }

bool WriteObjectList(const std::string& path, const QnrSite& site, const ObjectSlots& list) {
    std::string bytes;
    PutInt(bytes, site.siteIndex);
    PutInt(bytes, site.latDeg);
    PutInt(bytes, site.latMin);
    PutFloat(bytes, site.latSec);
    PutInt(bytes, site.longDeg);
    PutInt(bytes, site.longMin);
    PutFloat(bytes, site.longSec);
    PutInt(bytes, site.ltUt);
    for (int i = 0; i < kObjectListSize; ++i) {
        const TObjectEntry& e = list[i];
        if (!e.Used) continue;
        // A record is 9 numbers of 4 bytes and a 32-byte name, 68 bytes in all. Unused slots leave
        // no trace, so gaps are closed on the next read.
        PutInt(bytes, 1);
        char name[32] = {};
        // A shorter name is filled up with zeros; one of 32 bytes has no terminator, which the
        // reader's 33-byte buffer supplies.
        std::memcpy(name, e.Name.data(), std::min<std::size_t>(e.Name.size(), 32));
        bytes.append(name, 32);
        PutInt(bytes, e.AlphaH);
        PutInt(bytes, e.AlphaM);
        PutFloat(bytes, e.AlphaS);
        PutInt(bytes, e.DeltaSign);
        PutInt(bytes, e.DeltaD);
        PutInt(bytes, e.DeltaM);
        PutFloat(bytes, e.DeltaS);
        PutFloat(bytes, e.Epoch);
    }
    // Written whole beside the file and renamed over it: a failure keeps the older list.
    return ReplaceFileWhole(path, bytes) == 0;
}

QnrSite ReadObjectList(const std::string& path, ObjectSlots& list, bool createMissing) {
    QnrSite site;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // First use of the tool's own file: it is created empty. A file the user chose to
        // load is only read.
        if (createMissing) {
            const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
            if (fd >= 0) ::close(fd);
        }
        for (auto& e : list) e.Used = 0;
        return site;
    }
    std::FILE* f = file.get();
    QnrSite read;
    // Reads run in sequence, so a file cut after 10 bytes gives siteIndex and latDeg and defaults
    // for the rest; an empty file gives all defaults and no objects.
    if (!GetInt(f, read.siteIndex)) read.siteIndex = site.siteIndex;
    if (!GetInt(f, read.latDeg)) read.latDeg = site.latDeg;
    if (!GetInt(f, read.latMin)) read.latMin = site.latMin;
    if (!GetFloat(f, read.latSec)) read.latSec = site.latSec;
    if (!GetInt(f, read.longDeg)) read.longDeg = site.longDeg;
    if (!GetInt(f, read.longMin)) read.longMin = site.longMin;
    if (!GetFloat(f, read.longSec)) read.longSec = site.longSec;
    if (!GetInt(f, read.ltUt)) read.ltUt = site.ltUt;

    for (auto& e : list) e = TObjectEntry{};
    // The list holds 255 objects; records past that are not part of it.
    for (int count = 0; count < kObjectListSize; ++count) {
        TObjectEntry e;
        char name[33] = {};
        // The order of the conditions is the file's layout. The first number only has to be
        // present: Used is set to 1 below whatever it holds.
        if (!GetInt(f, e.Used) || std::fread(name, 1, 32, f) != 32 || !GetInt(f, e.AlphaH) ||
            !GetInt(f, e.AlphaM) || !GetFloat(f, e.AlphaS) || !GetInt(f, e.DeltaSign) ||
            !GetInt(f, e.DeltaD) || !GetInt(f, e.DeltaM) || !GetFloat(f, e.DeltaS) ||
            !GetFloat(f, e.Epoch))
            break;
        e.Name = name;
        e.Used = 1;
        list[count] = e;
    }
    return read;
}

GridRow ObjectGridHeader() {
    return {"   #", "Object name", "   h", "   m", "   s", "+/-", "  deg", "   '", "   ''", " epoch"};
}

std::vector<GridRow> FillObjectGrid(const ObjectSlots& list) {
    // Row i belongs to slot i, and unused slots keep a row of empty texts, so a row index can
    // serve as a slot index.
    std::vector<GridRow> rows(kObjectListSize);
    for (int i = 0; i < kObjectListSize; ++i) {
        const TObjectEntry& e = list[i];
        if (!e.Used) continue;
        rows[i] = {Format("%d", i + 1), e.Name, Format("%d", e.AlphaH), Format("%d", e.AlphaM),
                   Format("%.2f", e.AlphaS), e.DeltaSign == 1 ? "+" : "-", Format("%d", e.DeltaD),
                   Format("%d", e.DeltaM), Format("%.2f", e.DeltaS), Format("%.2f", e.Epoch)};
    }
    return rows;
}

int UsedObjectCount(const ObjectSlots& list) {
    int n = 0;
    for (int i = 0; i < kObjectListSize; ++i) n += list[i].Used ? 1 : 0;
    return n;
}

bool CheckNewObject(const NewObjectFields& fields, TObjectEntry& entry, std::string& error) {
    TObjectEntry e;
    e.Name = fields.EditName.substr(0, 32);
    auto refuse = [&](const char* message) {
        error = message;
        return false;
    };
    if (!ReadIntField(fields.EditAh, e.AlphaH) || e.AlphaH < 0 || e.AlphaH >= 24)
        return refuse("Invalid Alpha hours input field");
    if (!ReadIntField(fields.EditAm, e.AlphaM) || e.AlphaM < 0 || e.AlphaM >= 60)
        return refuse("Invalid Alpha minutes input field");
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!ReadFloatField(fields.EditAs, e.AlphaS) || !(e.AlphaS >= 0.0f && e.AlphaS < 60.0f))
        return refuse("Invalid Alpha seconds input field");
    e.DeltaSign = fields.ComboBoxDelta == "-" ? -1 : 1;
    if (!ReadIntField(fields.EditDd, e.DeltaD) || e.DeltaD < 0 || e.DeltaD >= 90)
        return refuse("Invalid Delta degrees input field");
    if (!ReadIntField(fields.EditDm, e.DeltaM) || e.DeltaM < 0 || e.DeltaM >= 60)
        return refuse("Invalid Delta minutes input field");
    if (!ReadFloatField(fields.EditDs, e.DeltaS) || !(e.DeltaS >= 0.0f && e.DeltaS < 60.0f))
        return refuse("Invalid Delta seconds input field");
    if (!ReadFloatField(fields.EditEpoch, e.Epoch)) return refuse("Invalid Epoch input field");
    e.Used = 1;
    // Assigned only after all checks, so a refusal leaves the caller's entry unchanged.
    entry = e;
    return true;
}

void InsertObjectAtTop(ObjectSlots& list, const TObjectEntry& entry) {
    // Runs from the bottom so that each entry is copied before it is overwritten; in a full list
    // slot 254 goes to slot 255. Used entries must be contiguous from slot 0, and entry must not
    // refer to a slot of this list, since the shift comes before its copy.
    for (int i = kObjectListSize - 1; i >= 0; --i)
        if (list[i].Used) list[i + 1] = list[i];
    list[0] = entry;
    list[0].Used = 1;
    list[kObjectSlots - 1] = TObjectEntry{};  // pushed out of a full list
}

void DeleteObject(ObjectSlots& list, int selected) {
    if (selected < 0 || selected >= kObjectListSize || !list[selected].Used) return;
    for (int i = selected; i < kObjectListSize - 1; ++i) list[i] = list[i + 1];
    // After the shift slot 254 still holds what slot 253 received, which would appear twice in a
    // full list; when selected is 254 nothing shifts and this line alone removes the object.
    list[kObjectListSize - 1] = TObjectEntry{};
}

}  // namespace qnw
