/*
 * Checks a dialog's grid of zones, turns it into a CORRECT statement, and runs such a statement
 * over an image or a cube. ExecuteCorrect fills CorrectValues from the cells, and
 * BuildCorrectMacro writes them as keys whose bounds count from 1. RunCorrect reads the keys back,
 * checks their order again because a statement may be replayed without the dialog, and shifts them
 * to the 0-based CorrectZones. For a position inside a zone, Find gives two neighbours and a
 * weight, and the row or spectrum is corrected in memory before it is written. In the fields and
 * keys, kZoneUnset marks a bound that was not given.
 */
#include "cubeops/correct_ops.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

// A grid cell: empty or "(null)" is unset; anything else must read as one integer within
// its key's domain, counted from 1. The model does not know the input, so the bound that
// follows its lines, columns or channels is left to the task.
MaybeRefusal ReadCell(const std::string& text, const std::string& key, int oper, const std::string& line,
                      int& value) {
    if (text.empty() || text == "(null)") {
        value = kZoneUnset;
        return std::nullopt;
    }
    // Gives the key reader the one other key known here, oper; a question about another key is
    // answered as unknown.
    const OtherKeyValue others = [oper](std::string_view other) -> std::optional<double> {
        if (other == "oper") return oper;
        return std::nullopt;
    };
    return ReadKeyField("CORRECT", key, text, {}, {line, "", ""}, value, others);
}

// A null neighbour never enters the interpolation: the corrected value is null then.
float Mix(float lower, float upper, float w) { return GuardedLinearValue(lower, upper, w); }

}  // namespace

// Fills the values while it checks, so they are returned only when no check refuses. maskKeys
// stays empty here, for the caller to set.
DialogOutcome<CorrectValues> ExecuteCorrect(const CorrectFields& f) {
    CorrectValues values;
    values.fin = f.inputName;
    values.fout = f.outputName;
    values.oper = f.oper;
    const MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); },
        [&]() -> MaybeRefusal {
            bool any = false;
            for (int r = 0; r < kCorrectZoneCount; ++r) {
                int& from = values.from[r];
                int& to = values.to[r];
                const std::string line = Format("Invalid values at line %d", r + 1);
                const std::string zone = std::to_string(r + 1);
                if (auto cell = ReadCell(f.fromCells[r], "from" + zone, f.oper, line, from)) return cell;
                if (auto cell = ReadCell(f.toCells[r], "to" + zone, f.oper, line, to)) return cell;
                // A single bound is refused, while a row with both cells blank is skipped, so
                // blank rows may stand between filled ones.
                if ((from == kZoneUnset) != (to == kZoneUnset)) return DialogRefusal{line, "", ""};
                if (from == kZoneUnset) continue;
                // Only channels may run backwards: from 99 to 2 then means a zone that wraps past
                // the last channel.
                if (from > to && f.oper != 2)
                    return DialogRefusal{Format("Left value must be <= right value at line %d", r + 1),
                                         "", ""};
                any = true;
            }
            if (!any) return DialogRefusal{"The correction array is empty !", "", ""};
            return std::nullopt;
        });
    if (refusal) return *refusal;
    return values;
}

MaybeRefusal CheckCorrectOutput(const std::string& path) {
    // One accepted extension is enough, so the refusal needs both checks to object.
    if (!CheckOutputExtension(path, "QN3") || !CheckOutputExtension(path, "QN2"))
        return std::nullopt;
    return DialogRefusal{"The data output file must have a .QN3 or .QN2 extension", ShownPath(path),
                         ""};
}

std::string BuildCorrectMacro(const CorrectValues& v) {
    StatementBuilder statement("CORRECT");
    statement.Add(" fin=%s", v.fin).Add(" fout=%s", v.fout).Add(" oper=%d", v.oper);
    for (int i = 0; i < kCorrectZoneCount; ++i) {
        // A skipped zone keeps its number: with rows 1 and 3 filled, the statement holds from1,
        // to1, from3 and to3.
        if (v.from[i] == kZoneUnset || v.to[i] == kZoneUnset) continue;
        statement.Add(" from%d=%d", i + 1, v.from[i]).Add(" to%d=%d", i + 1, v.to[i]);
    }
    return statement.Append(v.maskKeys).End();
}

std::string CorrectOperationText(int oper) {
    switch (oper) {
        case 0: return "Correction of wrong lines";
        case 1: return "Correction of wrong columns";
        case 2: return "Correction of wrong channels";
        // RunCorrect asks for this text before it checks oper, so an unknown number must yield a
        // text too.
        default: return Format("Unknown operation %d", oper);
    }
}

// RunCorrect calls this before it checks the zones, so the bounds appear just as the statement
// gave them.
void WriteCorrectInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                      int oper, const std::array<int, kCorrectZoneCount>& from,
                      const std::array<int, kCorrectZoneCount>& to) {
    std::vector<std::string> lines{
        Format("-> Input file  : %s\n", fin.c_str()), Format("-> Output file : %s\n", fout.c_str()),
        Format("-> Fct operation: %s\n", CorrectOperationText(oper).c_str())};
    for (int i = 0; i < kCorrectZoneCount; ++i)
        if (from[i] != kZoneUnset)
            lines.push_back(Format("zone #%d from %d to %d\n", i + 1, from[i], to[i]));
    body.WriteInformation("Arithmetic operation", lines);
}

// Expects count to be set first: with count 0 the clamps below would get an upper limit under
// their lower one, which is undefined.
bool CorrectZones::Find(int p, Source& source) const {
    const int last = count - 1;
    // Runs downwards so that the highest-numbered zone wins an overlap: with zone 1 over 5..9 and
    // zone 2 over 7..8, position 7 uses zone 2.
    for (int i = kCorrectZoneCount - 1; i >= 0; --i) {
        if (!set[i]) continue;
        const int zf = from[i], zt = to[i];
        const bool wrapped = wraps && zf > zt;
        if (wrapped ? !(p >= zf || p <= zt) : !(zf <= p && p <= zt)) continue;
        float w;
        if (wrapped) {
            // Distance from the zone's start, counted through the end of the spectrum. With count
            // 100, zf 98 and zt 1, positions 98, 99, 0 and 1 give d = 0, 1, 2, 3 over 3, and the
            // neighbours are 97 and 2.
            const int d = p >= zf ? p - zf : p + count - zf;
            w = static_cast<float>(d) / static_cast<float>(zt + count - zf);
        } else {
            // The weight reaches both ends: zone 10..14 gives 0, 0.25, 0.5, 0.75 and 1, so its
            // first position equals the lower neighbour and its last the upper one. A zone of one
            // position would divide by zero, so it takes an equal mix.
            w = zt != zf ? static_cast<float>(p - zf) / static_cast<float>(zt - zf) : 0.5f;
        }
        // A replayed statement may name bounds beyond the data: the neighbours stay inside
        // it and the mix stays between them, rather than reading outside the buffers.
        source.lower = std::clamp(zf - 1, 0, last);
        source.upper = std::clamp(zt + 1, 0, last);
        source.weight = std::clamp(w, 0.0f, 1.0f);
        return true;
    }
    return false;
}

int RunCorrect(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int oper = body.Int(kCorrectOperSlot);
    // Every zone's bounds lie within the lines, columns or channels, as oper says.
    if (body.RequireInputDomains()) return 1;
    if (body.PrepareMask()) return 1;
    std::array<int, kCorrectZoneCount> from{}, to{};
    for (int i = 0; i < kCorrectZoneCount; ++i) {
        from[i] = body.Given(kCorrectFromSlot + i) ? body.Int(kCorrectFromSlot + i) : kZoneUnset;
        to[i] = body.Given(kCorrectToSlot + i) ? body.Int(kCorrectToSlot + i) : kZoneUnset;
    }
    int kind = 0;
    if (body.OpenInput(0, fin, kind, kOpenHintName)) return 1;
    if (body.CreateOutput(1, kind, fout)) return 1;
    WriteCorrectInfo(body, fin, fout, oper, from, to);
    body.Book(Format("Files are %dD", kind));
    body.Book(Format("Operation : %s", CorrectOperationText(oper).c_str()));
    const std::string fallback = Format("KXE error %d", 0);
    CorrectZones zones;
    zones.wraps = oper == 2;
    for (int i = 0; i < kCorrectZoneCount; ++i) {
        // A zone without a first bound is ignored, even if its last bound is given.
        if (from[i] == kZoneUnset) continue;
        // A zone whose last bound is missing has no order at all.
        if (to[i] == kZoneUnset || (from[i] > to[i] && oper != 2))
            return body.Fail(Format("Error area #%d has bad ordered values", i + 1), "", fallback);
        body.Book(Format("zone #%d from %d to %d", i + 1, from[i], to[i]));
        zones.set[i] = true;
        zones.from[i] = from[i] - 1;
        zones.to[i] = to[i] - 1;
    }
    const bool image = kind == kDataKindImage;
    const int lx = body.Lx(), ly = body.Ly(), lz = body.Lz();
    // The buffers hold one row of an image or one spectrum of a cube.
    const std::size_t width = static_cast<std::size_t>(image ? lx : lz);
    std::vector<float> cur(width), low(width), up(width);
    body.MarkStart();
    // An image has no channels, so it accepts only oper 0 and 1. This must precede the choice of
    // count, which treats any value other than 0 and 1 as channels.
    if (oper > 2 || (image && oper > 1) || oper < 0)
        return body.Fail(Format("Operation number is incoherent with %dD", kind), "", fallback);
    zones.count = oper == 0 ? ly : oper == 1 ? lx : lz;
    CorrectZones::Source src;
    const char* writeCube = "Error writing the 3D output data file";
    int failed = 0;
    if (image) {
        failed = body.ForEachRow([&](int y) {
            if (body.ReadRow(0, y, cur, fin, kReadImageMessage)) return 1;
            if (oper == 0) {
                if (zones.Find(y, src)) {
                    // The neighbour rows as read, uncorrected.
                    if (body.ReadRow(0, src.lower, low, fin, kReadImageMessage) ||
                        body.ReadRow(0, src.upper, up, fin, kReadImageMessage))
                        return 1;
                    // The mask is tested on the pixel being replaced, not on the neighbours it is
                    // mixed from.
                    for (int x = 0; x < lx; ++x)
                        if (body.Masked(cur[x], x, y, -1) == 0)
                            cur[x] = Mix(low[x], up[x], src.weight);
                }
            } else {
                // Columns are corrected within the row buffer, unlike lines. With zones 5..6 and
                // 7..8, the second zone's lower neighbour, column 6, is already corrected.
                CorrectInPlace(cur, zones, [&](float v, int x) { return body.Masked(v, x, y, -1) == 1; });
            }
            return body.WriteRow(1, y, cur, fout, kWriteImageMessage);
        });
    } else {
        failed = body.ForEachRow([&](int y) {
            run.Checkpoint();
            for (int x = 0; x < lx; ++x) {
                if (oper == 2) {
                    // Channel correction needs only the pixel's own spectrum, so the input can be
                    // read in sequence.
                    if (body.ReadNextSpectrum(0, cur, fin, kReadCubeMessage)) return 1;
                    CorrectInPlace(cur, zones,
                                   [&](float v, int k) { return body.Masked(v, x, y, k) == 1; });
                } else {
                    // Line and column corrections also read spectra at other pixels, so each read
                    // names its position instead of relying on sequence.
                    if (body.ReadSpectrum(0, x, y, cur, fin, kReadCubeMessage)) return 1;
                    if (zones.Find(oper == 0 ? y : x, src)) {
                        // The neighbours differ in y for lines and in x for columns. For column 9
                        // alone, counted from 0, pixel (9, 4) mixes (8, 4) and (10, 4) equally.
                        const int lx0 = oper == 0 ? x : src.lower, ly0 = oper == 0 ? src.lower : y;
                        const int lx1 = oper == 0 ? x : src.upper, ly1 = oper == 0 ? src.upper : y;
                        if (body.ReadSpectrum(0, lx0, ly0, low, fin, kReadCubeMessage) ||
                            body.ReadSpectrum(0, lx1, ly1, up, fin, kReadCubeMessage))
                            return 1;
                        for (int k = 0; k < lz; ++k)
                            if (body.Masked(cur[k], x, y, k) == 0)
                                cur[k] = Mix(low[k], up[k], src.weight);
                    }
                }
                // The write carries no position, so each spectrum must be written once in loop
                // order, corrected or not.
                if (body.WriteNextSpectrum(1, cur, fout, writeCube)) return 1;
            }
            return 0;
        });
    }
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
