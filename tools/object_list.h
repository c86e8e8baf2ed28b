#pragma once
// The object list of the precession and visibility tool: up to 255 objects kept in a QNR
// file together with the observing site of the visibility chart.
#include <array>
#include <string>
#include <vector>

namespace qnw {

struct TObjectEntry {
    int Used = 0;
    std::string Name;  // at most 32 characters
    int AlphaH = 0, AlphaM = 0;
    float AlphaS = 0.0f;
    int DeltaSign = 1;  // 1 for "+", -1 for "-"
    int DeltaD = 0, DeltaM = 0;
    float DeltaS = 0.0f;
    float Epoch = 2000.0f;
};

// The header of a QNR file: the visibility chart's site box index and its site fields.
struct QnrSite {
    int siteIndex = 1;
    int latDeg = 19, latMin = 49;
    float latSec = 54.0f;
    int longDeg = -155, longMin = 28;
    float longSec = 18.0f;
    int ltUt = 0;
};

constexpr int kObjectListSize = 255;     // slots that make the list
constexpr int kObjectSlots = 256;        // the last slot receives the entry pushed out
constexpr int kQnrHeaderBytes = 32;
constexpr int kQnrRecordBytes = 68;
constexpr int kGridColumns = 10;

using ObjectSlots = std::array<TObjectEntry, kObjectSlots>;
using GridRow = std::array<std::string, kGridColumns>;

// The persistent list file of the tool, in the settings directory.
std::string ObjectListSettingsFile();

// Rewrites `path` with the header and the used entries of slots 0 .. 254, through a
// temporary file renamed into place. False (and the older file kept) when it fails.
bool WriteObjectList(const std::string& path, const QnrSite& site, const ObjectSlots& list);

// Reads a QNR file: header fields that cannot be read whole take the defaults of QnrSite;
// complete records fill the list from slot 0, a partial record is dropped. A missing file
// is created empty when `createMissing` (the tool's own file at first use) and reads as the
// default site and an empty list.
QnrSite ReadObjectList(const std::string& path, ObjectSlots& list, bool createMissing = true);

// The grid: the header row and one row per slot 0 .. 254.
GridRow ObjectGridHeader();
std::vector<GridRow> FillObjectGrid(const ObjectSlots& list);

int UsedObjectCount(const ObjectSlots& list);

// The entry dialog as plain data.
struct NewObjectFields {
    std::string EditName, EditAh, EditAm, EditAs;
    std::string ComboBoxDelta = "+";
    std::string EditDd, EditDm, EditDs;
    std::string EditEpoch = "2000.";
};

// Checks the entry fields in order; on refusal `error` holds the message and false is
// returned.
bool CheckNewObject(const NewObjectFields& fields, TObjectEntry& entry, std::string& error);

// Puts `entry` into slot 0, moving the used entries down; a full list drops its last one.
void InsertObjectAtTop(ObjectSlots& list, const TObjectEntry& entry);

// Removes the object of slot `selected`, moving the later ones up. Nothing happens for a
// slot that is out of range or unused.
void DeleteObject(ObjectSlots& list, int selected);

}  // namespace qnw
