/*
 * Turns the text of a macro into statements, tokens and key=value pairs, and checks each operation
 * against the keys it requires. A statement taken from the stream has its line breaks removed, is
 * cut into tokens and split at "=", and each name is looked up in a key table built once from the
 * header's lists. Presence and rule flags are indexed by key-table entry, values by parameter
 * slot, and the two numbers differ. The run's presets must be set before the pairs are read, and
 * the required-key check comes after them, because it compares the flags that reading has set.
 */
#include "nucleus/statement_language.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "common/decimal_number.h"
#include "common/execution_mask.h"
#include "nucleus/statement_parser.h"

namespace qnw {

// The mask keys are read by the mask layer, which names their slots itself.
static_assert(NumberSlot("maski_x1") == kMaskFirstSlot && NumberSlot("maskf_v2") == kMaskFirstSlot + 14);
static_assert(StringSlot("maskf") == kMaskImageStringSlot);

namespace {

// A tab is no separator here, and ';' is left out because GetToken must tell the end of a
// statement from a gap between words.
bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }

// Names must outlive the table: keep them in one static store.
std::vector<std::string>& NameStore() {
    static std::vector<std::string> names;
    return names;
}

// Gives one table entry to each item, counting up from `first`. An item must be "-" or
// "name=target", and the last one must still fall inside the table, since neither is checked here.
void FillEntries(std::array<KeyEntry, kParamSlotCount>& table, std::string_view list, int first,
                 std::vector<std::string>& names) {
    std::string_view rest = list;
    int index = first;
    while (!rest.empty()) {
        const std::size_t end = rest.find(' ');
        std::string_view item = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A doubled blank uses up no entry, whereas a "-" does: it keeps the indexes of the keys
        // after it in place.
        if (item.empty()) continue;
        if (item != "-") {
            const std::size_t eq = item.find('=');
            names.emplace_back(item.substr(0, eq));
            std::string_view target = item.substr(eq + 1);
            KeyEntry& e = table[static_cast<std::size_t>(index)];
            e.target = target[0] == 's' ? KeyTarget::kString : KeyTarget::kNumber;
            // The 's' must go before the digits are read, or from_chars would stop at once and
            // leave slot 0: "s7" becomes string slot 7, "12" numeric slot 12.
            if (target[0] == 's') target.remove_prefix(1);
            std::from_chars(target.data(), target.data() + target.size(), e.slot);
        }
        ++index;
    }
}

std::array<KeyEntry, kParamSlotCount> BuildKeyTable() {
    std::array<KeyEntry, kParamSlotCount> table{};
    std::vector<std::string>& names = NameStore();
    names.reserve(kParamSlotCount);  // no reallocation: entries point into it
    FillEntries(table, kStatementKeyList, 0, names);
    FillEntries(table, kMaskStatementKeyList, kFirstMaskKeyEntry, names);
    // Second pass for the names, now that the store no longer moves.
    std::size_t next = 0;
    // Both lists fill rising index ranges that do not overlap, so the walk meets the entries in
    // the order their names were stored. Unused entries stored no name and must not advance
    // `next`: entry 0 is skipped and names[0], "fin", goes to entry 1.
    for (auto& e : table) {
        if (e.target != KeyTarget::kNone) e.name = names[next++].c_str();
    }
    return table;
}

// The last column holds key names, not indexes, and a name absent from the key table is dropped
// without an error by RequiredKeyList. The order within a row does not decide which missing key is
// reported: TIGER_POS without fverif and xc reports xc, which stands earlier in the key table.
const std::vector<OperationEntry> kOperations = {
    {"DUMMY", "Dummy operation", "H01", ""},
    {"SUM3D2D", "Sum of channels", "B01", "fin"},
    {"EXTRACT3D2D", "Extract a channel", "B02", "fin fout"},
    {"INSERT2D3D", "Insert a channel", "B03", "fin fout"},
    {"MINMAX", "Mini and maxi of a file", "B04", ""},
    {"ARITHM", "Arithmetic operation", "B05", "fin fout oper a"},
    {"SMOOTHXY", "Spatial smoothing", "B09", "fin"},
    {"SMOOTHZ", "Spectral smoothing", "B08", "fin"},
    {"PHASE", "Phase computation", "C01",
     "fin xl1 ph_prb cal_rv xc yc ellipt center p_pf lmbd_p lmbd_cal lmbd_scancal lmbd_obj "
     "lmbd_scanobj cal_sum minangle maxangle minradius maxradius elliptCCD"},
    {"INTEGR_QNA", "Integration from QNA", "E01",
     "fin fout norm reman rempix parasit sigma_parasit ftmp"},
    {"LAMBDA", "Wavelength maps", "C02", "fin fout"},
    {"MONORV", "Mono,Cont,RV,Widths", "C03", "fin fmono fcont frv fwidths algorithm mode_emiss"},
    {"OLDPHASE", "Old QUIRN phase", "H02", "fin"},
    {"ARITHM2", "Double arithm. oper.", "B06", "fout fin1 fin2 oper a b"},
    {"ARITHM3", "Arithm. oper. 3D-2D", "B07", "fout fin1 fin2 oper a b"},
    {"GEOMETRY", "Geometric transform.", "B11", "fin fout"},
    {"SUBSTRACT_OH", "OH substraction", "C04",
     "fin fout fzones mode_ref nbpass fact1 mode_cont fbmp ftxt"},
    {"SIGMA", "Elimination on sigma", "B12", "fin fout oper sigma iter"},
    {"CORRECT", "Correction wrong data", "B14", "fin fout"},
    {"CORREL_OH", "CCD photometry", "C05",
     "fin fphotom ph_prb fzones mode_ref bkgd beam phase_corr"},
    {"PHOTOM_CHNL", "Channel photometric corr.", "B15", "fin fout"},
    {"SEEING", "Seeing analysis", "C06", "fin fseeing xc yc fbmp"},
    {"MIX_SEEING", "Mixing QNS files", "C07", "fbmp"},
    {"CORRECT_SEEING", "Displ/seeing correction", "C08",
     "fin fout oper ph_prb fseeing seeing_max"},
    {"FILL_DUMMY", "Fill a dummy file", "H03", "fout nbdim"},
    {"SUBSTR_CONT", "Continuum substraction", "B13", "fin fout oper"},
    {"SUB_ENTITY", "Sub cube or image", "B10",
     "fin fout fadp x1 x2 stepx modex y1 y2 stepy modey"},
    {"USER_CUBE", "User cube", "C10", "fin fout fadp nb_channels lambda1"},
    {"TUNE_INSTR", "Tune instrument", "H04",
     "f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 f13 f14 f15 format line1 line2 col1"},
    {"PECULIAR_CORR", "Peculiar corrct", "H05", "fin fout"},
    {"2D_ENHANCE", "2D enhancement", "B16", "x1 x2 y1 y2 sigma x0 y0"},
    {"ROUGH_PHOTOM", "Rough photometry", "C11", "fin fphotom fbmp"},
    {"MOSAIC", "Mosaic", "B17", "fout fin1 fin2 mode x0 y0 lx ly"},
    {"SUBSTCONT", "Substr. continuum", "C12", "fin fout fzones fbmp ftxt mode_prof pix"},
    {"TIGER_POS", "TIGER spectra pos.", "F01",
     "fcont fverif threshold length width fpos wmini dxh dyh dxv dyv fverif2 geo mode xc yc "
     "felimin"},
    {"TIGER_CUBE", "TIGER cube", "F02",
     "n sigma threshold fcalib fpos mode fwl degree x1 x2 xc yc mode_ref space angle xl1 xl2 "
     "stepz fadp fout lens fpytheas"},
    {"PYTHEAS_CUBE", "PYTHEAS cube", "G01",
     "fcalib xl1 xl2 stepz fout fadp fin p_pf lmbd_p lmbd_scanobj fpytheas wlref integ "
     "mode_order fverif fverif2"},
    {"SPEC_HIGH_FLUX", "IPCS special corr.", "E02", "fin fout fref nbdim ls min max"},
    {"COPYPAR", "Copy parameters", "H13", "fin fout oper"},
    {"CORRRV", "Shift profiles", "C13", "fin fout xc yc"},
    {"CONVOLZ", "Spectral convolution", "B18", "fin fout"},
    {"DECONVOLZ", "Spectral deconvolution", "B18", "fin fout"},
    {"CONVOLXY", "Spatial convolution", "B19", "fin fout"},
    {"DECONVOLXY", "Spatial deconvolution", "B19", "fin fout"},
};

}  // namespace

// Nothing replaces a dropped character, so two words parted by a tab alone become one. Words on
// separate lines stay apart thanks to the blank ReadMacroStatement stores after a line end.
void RemoveLineBreaks(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != '\t') out.push_back(c);
    }
    text.swap(out);
}

// Scans from the start at each call, so a caller can ask for tokens in any order. With "SUM3D2D
// fin=a;" token 0 is "SUM3D2D", token 1 is "fin=a" (ended by the ';'), and token 2 gives 1 because
// the scan meets that ';' where a word would begin.
int GetToken(int n, std::string_view s, std::string& token) {
    token.clear();
    std::size_t i = 0;
    int count = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (IsSeparator(c)) {
            ++i;
            continue;
        }
        if (c == ';') return 1;
        const std::size_t begin = i;
        while (i < s.size() && !IsSeparator(s[i]) && s[i] != ';') ++i;
        if (i == s.size()) return 1;  // ran into the end: not a finished token
        if (count == n) {
            token.assign(s.substr(begin, i - begin));
            return 0;
        }
        ++count;
        if (s[i] != ';') ++i;  // a ';' is looked at again: it ends the statement
    }
    return 1;
}

float ReadStatementNumber(std::string_view text) {
    // Like the C library's text-to-number reading of a prefix, but never in the
    // locale's decimal mark.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // One sign has been taken above; a second one, or nothing after the first, makes the text no
    // number: "--5" and "-" both give 0.
    if (at == text.size() || text[at] == '-' || text[at] == '+') return 0.0f;
    float value = 0.0f;
    std::size_t length = 0;
    const DecimalRead read = ReadDecimalPrefix(text.substr(at), value, length);
    if (read == DecimalRead::kNoNumber) return 0.0f;
    // Far too large: held at the float limit (a whole reading refuses it).
    if (read == DecimalRead::kBeyondRange) value = FLT_MAX;
    // The sign is applied last, so a value held at the limit keeps it: "-1e39" gives -FLT_MAX.
    return negative ? -value : value;
}

bool ReadWholeStatementNumber(std::string_view text, float& number) {
    number = 0.0f;
    // Only a decimal number in the C locale, whole: no blank, no trailing letters, no
    // "nan" or "inf", no hexadecimal. A value a float cannot hold is no finite number of
    // a statement: held at the float limit it would read as data. A fraction too small
    // for a float reads as 0, however it is spelled.
    float value = 0.0f;
    // A value beyond the float range is refused here, unlike in ReadStatementNumber. `number` is
    // already 0 by then, and that 0 is what ParseTaskStatement stores in the slot of a bad number.
    if (ReadDecimal(text, value) != DecimalRead::kValue) return false;
    number = value;
    return true;
}

// Cuts at the first '=', so "fin=a=b" gives the name "fin" and the text "a=b". "=x" succeeds with
// an empty name, which FindKey then rejects. The number is the lenient reading; ParseTaskStatement
// reads numeric keys again with ReadWholeStatementNumber.
int ParseKeyValue(std::string_view token, std::string& name, float& number,
                  std::string& text) {
    name.clear();
    text.clear();
    number = 0.0f;
    const std::size_t eq = token.find('=');
    if (eq == std::string_view::npos) return 1;
    name.assign(token.substr(0, eq));
    text.assign(token.substr(eq + 1));
    number = ReadStatementNumber(text);
    return 0;
}

int ReadMacroStatement(std::istream& in, std::string& buffer, int& length) {
    buffer.clear();
    length = 0;
    bool begun = false;
    bool too_long = false;
    const std::size_t room = kStatementSize - 1;
    std::size_t wanted = 0;  // what the statement would take whole
    // Counts every byte but keeps those that fit, so memory stays bounded while `wanted` still
    // gives the full size for the error.
    auto store = [&](char c) {
        ++wanted;
        if (buffer.size() < room) {
            buffer.push_back(c);
        } else {
            too_long = true;
        }
    };
    char c;
    char previous = 0;
    while (in.get(c)) {
        if (!begun) {
            if (c == '\n' || c == '\r' || c == ' ') continue;
            begun = true;
        }
        // Lets a CR LF pair get a single blank, placed after the CR: it is stored as CR, blank,
        // LF, and a lone LF as LF, blank.
        const bool after_cr = previous == '\r';
        previous = c;
        store(c);
        // A line end must still part two tokens once the line breaks are removed, in
        // files ended CR LF as in files ended LF alone.
        if (c == '\r' || (c == '\n' && !after_cr)) store(' ');
        if (c == ';') {
            // The length is judged at the ';' and not where the buffer fills up, so that the
            // stream stands at the next statement either way. With room for 4095 bytes, a
            // statement of 4095 including its ';' passes; one byte more is too long.
            if (too_long) {
                length = static_cast<int>(std::min<std::size_t>(wanted, INT32_MAX));
                return kMacroStatementTooLong;
            }
            length = static_cast<int>(buffer.size());
            return 0;
        }
    }
    // What follows the last ';': nothing to run when it holds only blanks, tabs, line ends,
    // NUL or end-of-file (0x1A) bytes, or when it is a comment; anything else is a
    // statement its writer did not end, which must not pass for the end of the macro.
    const std::size_t first = buffer.find_first_not_of(std::string_view(" \t\r\n\0\x1A", 6));
    // The npos test must come first, because compare throws when its start lies past the end of
    // the text.
    if (first == std::string::npos || buffer.compare(first, 2, "//") == 0) {
        buffer.clear();
        return 1;
    }
    // Tabs, NUL and 0x1A bytes can still lead the buffer, since the reading loop skips just CR, LF
    // and blanks. `length` goes on counting the bytes erased here.
    buffer.erase(0, first);
    length = static_cast<int>(std::min<std::size_t>(wanted, INT32_MAX));
    return kMacroStatementUnended;
}

// Built at the first call, which the language makes safe when several threads arrive together.
const std::array<KeyEntry, kParamSlotCount>& KeyTable() {
    static const std::array<KeyEntry, kParamSlotCount> table = BuildKeyTable();
    return table;
}

// Returns the table entry, not the slot: "oper" is entry 12 but numeric slot 6. Keys may share a
// slot, as fin and fin1 share string slot 0, so the entry index is what tells which of them was
// given. The match is case-sensitive.
int FindKey(std::string_view name) {
    if (name.empty() || name.size() > kKeywordWidth) return -1;
    const auto& table = KeyTable();
    for (int i = 0; i < kParamSlotCount; ++i) {
        if (table[static_cast<std::size_t>(i)].target != KeyTarget::kNone &&
            name == table[static_cast<std::size_t>(i)].name)
            return i;
    }
    return -1;
}

std::string KeyName(int index) {
    if (index < 0 || index >= kParamSlotCount) return std::string();
    return KeyTable()[static_cast<std::size_t>(index)].name;
}

const std::vector<OperationEntry>& OperationTable() { return kOperations; }

// The pointer leads into the static table and stays valid while the program runs. "//" has no row,
// so callers must deal with comments before the lookup.
const OperationEntry* FindOperation(std::string_view keyword) {
    for (const auto& op : kOperations) {
        if (keyword == op.keyword) return &op;
    }
    return nullptr;
}

// Turns names into the index text CheckRequiredKeys reads: for ARITHM, "fin fout oper a" becomes
// "1 2 12 13".
std::string RequiredKeyList(const OperationEntry& op) {
    std::string list;
    std::string_view rest(op.requiredKeys);
    while (!rest.empty()) {
        const std::size_t end = rest.find(' ');
        const std::string_view name = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (name.empty()) continue;
        const int index = FindKey(name);
        // Index 0 is dropped along with unknown names, because CheckRequiredKeys returns 0 to say
        // that no key is missing.
        if (index <= 0) continue;
        if (!list.empty()) list.push_back(' ');
        list += std::to_string(index);
    }
    return list;
}

// Adds its marks to those already in KeyRule, so the flags must have been cleared by
// ResetTaskParameters for this statement; a mark left from an earlier one would still demand its
// key.
int CheckRequiredKeys(std::string_view list, TaskRun& run) {
    // Every index of the list counts, the last one included: the list is exactly the
    // set of keys the operation cannot run without.
    std::size_t i = 0;
    for (int count = 0; count < 1000 && i < list.size(); ++count) {
        while (i < list.size() && IsSeparator(list[i])) ++i;
        if (i == list.size()) break;
        int index = -1;
        const auto result = std::from_chars(list.data() + i, list.data() + list.size(), index);
        // Text that is not a number ends the list, and the indexes marked before it still count.
        if (result.ec != std::errc() || result.ptr == list.data() + i) break;
        i = static_cast<std::size_t>(result.ptr - list.data());
        if (index >= 0 && index < kParamSlotCount) run.KeyRule[static_cast<std::size_t>(index)] = 1;
    }
    for (int k = 0; k < kParamSlotCount; ++k) {
        if (run.KeyRule[static_cast<std::size_t>(k)] == 1 &&
            run.KeyPresent[static_cast<std::size_t>(k)] == 0)
            return k;
    }
    return 0;
}

// The keyword is stored before any check so that an error line can quote it even when it is
// unknown; the menu code then stays empty.
int CheckOperation(TaskRun& run, const std::string& keyword, int& badKey) {
    badKey = 0;
    run.SetKeyword(keyword);
    run.SetMenuCode("");
    if (keyword == "//") {
        run.SetDescription("Comment line");
        run.SetMenuCode("//");
        // The number goes back only while it is still the latest one taken, so a number another
        // run has taken since is left alone.
        GiveBackCommandNumber(run.CommandNumber.load());
        return 0;
    }
    if (keyword == "DUMMY") {
        run.SetDescription("Dummy operation");
        run.SetMenuCode("H01");
        return 0;
    }
    const OperationEntry* op = FindOperation(keyword);
    if (!op) return 1;
    run.SetDescription(op->description);
    run.SetMenuCode(op->menuCode);
    const int missing = CheckRequiredKeys(RequiredKeyList(*op), run);
    if (missing != 0) {
        badKey = missing;
        return 2;
    }
    return 0;
}

// Needs run.Parameters filled first, as the mask limits come from it, and must run before the
// pairs are read, since it clears their flags and values.
void ResetTaskParameters(TaskRun& run) {
    run.KeyPresent.fill(0);
    run.KeyRule.fill(0);
    run.ParamValues.fill(0.0f);
    run.ParamExact.fill(0.0);
    for (std::string& text : run.ParamSpelling) text.clear();
    for (int i = 0; i < 10; ++i) run.ParamStrings[static_cast<std::size_t>(i)].clear();
    const ParameterSet& p = run.Parameters;
    auto& v = run.ParamValues;
    // Slots 241 to 244 hold maski_x1, maski_y1, maski_x2 and maski_y2. Positions count from 1, so
    // with lx 256 and ly 200 the default box runs from 1 to 256 and from 1 to 200, the full image.
    // Slots 249 and 250 do the same for the channels, 1 to lz.
    v[241] = 1.0f;
    v[242] = 1.0f;
    v[243] = static_cast<float>(p.lx);
    v[244] = static_cast<float>(p.ly);
    // 245..248, the excluded box, stay 0.
    v[249] = 1.0f;
    v[250] = static_cast<float>(p.lz);
    v[251] = kNullValue;
    v[252] = kNoUpperLimit;
    v[254] = kNullValue;
    v[255] = kNoUpperLimit;
}

// Runs after ResetTaskParameters, which would put these slots back to 0, and before the pairs,
// whose values replace the marker. The marker lets a body tell an absent key from one given as 0.
void PresetAbsentKeys(TaskRun& run) {
    run.ParamStrings[8].clear();
    auto& v = run.ParamValues;
    // Slots 49 to 51 belong to fact1 to fact3, and 81 to 85 to fact4 to fact8; 61 to 77 run from
    // from1 to not_oblig5.
    for (int i = 49; i <= 51; ++i) v[static_cast<std::size_t>(i)] = kKeyNotGiven;
    for (int i = 61; i <= 77; ++i) v[static_cast<std::size_t>(i)] = kKeyNotGiven;
    for (int i = 81; i <= 85; ++i) v[static_cast<std::size_t>(i)] = kKeyNotGiven;
}

}  // namespace qnw
