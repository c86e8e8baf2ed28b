#include "common/parameter_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <mutex>
#include <vector>

#include "common/c_locale.h"
#include "common/decimal_number.h"
#include "common/error_box.h"
#include "common/file_replacement.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "common/user_interface.h"

namespace qnw {
namespace {

constexpr std::size_t kIdentRoom = 70;
constexpr std::size_t kHistoryLabelRoom = 100;
constexpr const char* kDirectoryFile = "qnw_ddT1.tmp";

__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        out.append(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

std::string TrimmedIdent(const std::string& ident) {
    std::size_t end = ident.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : ident.substr(0, end + 1);
}

// One value line of the file: an int32 or a float32 field of the set, and the field's
// name as the line's label gives it.
struct ValueLine {
    int32_t ParameterSet::*integer;
    float ParameterSet::*real;
    const char* name;
};

// Lines 2 to 51 in file order.
const std::vector<ValueLine>& ValueLines() {
    using P = ParameterSet;
    static const std::vector<ValueLine> lines = [] {
        std::vector<ValueLine> v = {
            {&P::lx, nullptr, "lx"},          {&P::ly, nullptr, "ly"},
            {&P::lz, nullptr, "lz"},          {&P::ix0, nullptr, "ix0"},
            {&P::iy0, nullptr, "iy0"},        {&P::iz0, nullptr, "iz0"},
            {&P::modefp, nullptr, "modefp"},  {&P::p, nullptr, "p"},
            {nullptr, &P::xlp, "xlp"},        {nullptr, &P::xleta, "xleta"},
            {nullptr, &P::xlbeta, "xlbeta"},  {nullptr, &P::xlneb, "xlneb"},
            {nullptr, &P::xlbneb, "xlbneb"},  {nullptr, &P::xil, "xil"},
            {nullptr, &P::xl1, "xl1"},        {nullptr, &P::vr0, "vr0"},
            {nullptr, &P::corrv, "corrv"},    {nullptr, &P::echelle, "echelle"},
            {nullptr, &P::xc, "xc"},          {nullptr, &P::yc, "yc"},
            {nullptr, &P::ellipt, "ellipt"},  {&P::mode_c, nullptr, "mode_c"},
            {&P::mode_e, nullptr, "mode_e"},  {nullptr, &P::min_a, "min_a"},
            {nullptr, &P::max_a, "max_a"},    {nullptr, &P::min_r, "min_r"},
            {nullptr, &P::max_r, "max_r"},    {&P::alphaHours, nullptr, "alpha hours"},
            {&P::alphaMinutes, nullptr, "alpha minutes"},
            {nullptr, &P::alphaSeconds, "alpha seconds"},
            {&P::deltaDegrees, nullptr, "delta degrees"},
            {&P::deltaMinutes, nullptr, "delta minutes"},
            {nullptr, &P::deltaSeconds, "delta seconds"},
            {nullptr, &P::referenceYear, "reference year"},
            {nullptr, &P::timeMinutes, "time minutes"},
            {&P::timeHours, nullptr, "time hours"},
            {&P::timeDay, nullptr, "time day"},
            {&P::timeMonth, nullptr, "time month"},
            {&P::timeYear, nullptr, "time year"},
        };
        for (int i = 0; i < 5; ++i) v.push_back({&P::intSpare, nullptr, "dummy"});
        for (int i = 0; i < 5; ++i) v.push_back({nullptr, &P::floatSpare, "dummy"});
        v.push_back({&P::numcom, nullptr, "numcom"});
        return v;
    }();
    return lines;
}

}  // namespace

std::vector<float ParameterSet::*> StoredRealFields() {
    std::vector<float ParameterSet::*> fields;
    for (const ValueLine& line : ValueLines())
        if (line.real && std::find(fields.begin(), fields.end(), line.real) == fields.end())
            fields.push_back(line.real);
    return fields;
}

namespace {

// The fields a parameter file carries, from one set into another.
void CopyFileFields(const ParameterSet& from, ParameterSet& to) {
    to.ident = from.ident;
    for (const ValueLine& line : ValueLines()) {
        if (line.integer) to.*(line.integer) = from.*(line.integer);
        else to.*(line.real) = from.*(line.real);
    }
}

// ---- reading ------------------------------------------------------------------------

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A name that exists and is no regular file (a folder, a device, a pipe) is never opened:
// a pipe without a writer would hold the program in the open.
FilePtr OpenFile(const std::string& name, const char* mode) {
    struct stat st {};
    if (!name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // the cause the caller reports
        return FilePtr(nullptr, &std::fclose);
    }
    return FilePtr(name.empty() ? nullptr : std::fopen(name.c_str(), mode), &std::fclose);
}

// One line without its line feed; false when the file has no byte left. A last line
// without a line feed still counts.
bool ReadLine(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

std::string_view AfterBlanks(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    return t;
}

// The first value of a whole line, read by its value through the rule every number
// follows ("400e-2" is 4, "1e1" is 10, any number of digits). A value that is not whole,
// or beyond the int32 range, is no value of the field: `fault` says so, naming the field
// and the value as the line spells it.
bool ParseInt(const std::string& text, const char* name, int32_t& value, std::string& fault) {
    const std::string_view t = AfterBlanks(text);
    std::size_t length = 0;
    int32_t v = 0;
    bool whole = false;
    const DecimalRead read = ReadDecimalAsWholePrefix(t, v, length, whole);
    if (read == DecimalRead::kNoNumber) {
        fault = std::string(name) + " holds no number";
        return false;
    }
    if (read == DecimalRead::kBeyondRange || !whole) {
        constexpr std::size_t kShown = 40;
        std::string spelled(t.substr(0, std::min(length, kShown)));
        if (length > kShown) spelled.replace(kShown - 3, 3, "...");
        fault = std::string(name) + "=" + spelled +
                (read == DecimalRead::kBeyondRange ? " is beyond -2147483648 to 2147483647"
                                                   : " is not a whole number");
        return false;
    }
    value = v;
    return true;
}
// The first value of a real line. A line that spells no finite number ("nan", "inf", a
// number beyond the float range) still holds a value, so that the reading goes on to the
// spare no more than for any other value: the field keeps a value that is not finite (NaN,
// or the infinity of its sign), which no run takes: the run names the field. A fraction
// too small for a float is 0, however it is spelled.
bool ParseFloat(const std::string& text, const char* name, float& value, std::string& fault) {
    const std::string_view t = AfterBlanks(text);
    double v = 0.0;
    std::size_t length = 0;
    if (ReadDecimalPrefix(t, v, length) == DecimalRead::kNoNumber) {
        // Not a decimal number: "nan" or an infinity spelled out still holds its value.
        const std::string word(t);
        char* end = nullptr;
        v = strtod_l(word.c_str(), &end, CLocale());
        if (end == word.c_str()) {
            fault = std::string(name) + " holds no number";
            return false;
        }
    }
    if (std::isnan(v)) {
        value = std::numeric_limits<float>::quiet_NaN();
    } else if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
        value = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(v));
    } else {
        value = static_cast<float>(v);
    }
    return true;
}

// One attempt on one file; `set.errorLine` follows the line being read.
bool ReadOneFile(const std::string& name, ParameterSet& set) {
    set.errorLine = 0;
    set.errorReason.clear();
    FilePtr f = OpenFile(name, "rb");
    if (!f) return false;
    std::string line;
    set.errorLine = 1;
    if (!ReadLine(f.get(), line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kIdentRoom) line.resize(kIdentRoom);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    set.ident = line;
    int n = 2;
    for (const ValueLine& value : ValueLines()) {
        set.errorLine = n++;
        if (!ReadLine(f.get(), line)) return false;
        bool ok = value.integer ? ParseInt(line, value.name, set.*(value.integer), set.errorReason)
                                : ParseFloat(line, value.name, set.*(value.real), set.errorReason);
        if (!ok) return false;
    }
    return true;
}

// Channel 1's wavelength as the spare holds it (its line 16); false when it has none.
bool SpareChannelOneWavelength(const std::string& spare, float& xl1) {
    FilePtr f = OpenFile(spare, "rb");
    if (!f) return false;
    std::string line;
    for (int n = 1; n <= 15; ++n)
        if (!ReadLine(f.get(), line)) return false;
    // A spare that holds no finite wavelength there guards nothing: it is never restored.
    std::string fault;
    return ReadLine(f.get(), line) && ParseFloat(line, "xl1", xl1, fault) && std::isfinite(xl1);
}

bool SameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// ---- writing ------------------------------------------------------------------------

std::mutex g_write_mutex;

// 0, or the errno of the first step that failed (EIO when the library gave none).
int AppendToFile(const std::string& name, const std::string& bytes) {
    errno = 0;
    FilePtr f = OpenFile(name, "ab");
    if (!f) return errno != 0 ? errno : EIO;
    int error = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) error = errno != 0 ? errno : EIO;
    if (std::fflush(f.get()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

std::mutex g_hook_mutex;
std::function<void(const std::string&)> g_history_hook;

}  // namespace

std::string SpareFileName(const std::string& qnp) {
    if (qnp.empty()) return qnp;
    std::string spare = qnp;
    spare.back() = 'Q';
    return spare;
}

std::string HistoryFileName(const std::string& qnp) {
    std::string history = qnp;
    history.erase(history.size() - std::min<std::size_t>(3, history.size()));
    return history + "QNL";
}

std::string FormatParameterFile(const ParameterSet& s) {
    ScopedCLocale c_locale;
    std::string out;
    out.reserve(2600);
    Append(out, "%s\n", TrimmedIdent(s.ident).c_str());
    Append(out, "%6d       lx      dimension X\n", s.lx);
    Append(out, "%6d       ly      dimension Y\n", s.ly);
    Append(out, "%6d       lz      dimension Z\n", s.lz);
    Append(out, "%6d       ix0     corner X\n", s.ix0);
    Append(out, "%6d       iy0     corner Y\n", s.iy0);
    Append(out, "%6d       iz0     corner Z\n", s.iz0);
    Append(out, "%6d       modefp  1=PF,2=spectro\n", s.modefp);
    Append(out, "%6d       p       PF interference order\n", s.p);
    Append(out, "%12.7f xlp     lmd reference p\n", s.xlp);
    Append(out, "%12.7f xleta   lmd calibration line\n", s.xleta);
    Append(out, "%12.7f xlbeta  lmd calibration scan\n", s.xlbeta);
    Append(out, "%12.7f xlneb   lmd zero object\n", s.xlneb);
    Append(out, "%12.7f xlbneb  lmd object scan\n", s.xlbneb);
    Append(out, "%12.7f xil     spectral length/interfringe in Angstroems\n", s.xil);
    Append(out, "%12.7f xl1     lmd channel 1\n", s.xl1);
    Append(out, "%12.7f vr0     mean RV of the object in km/s\n", s.vr0);
    Append(out, "%12.7f corrv   heliocentric correction to add to measures in km/s\n", s.corrv);
    Append(out, "%12.7f echelle scale (\"/pix)\n", s.echelle);
    Append(out, "%12.4f xc      center rings X\n", s.xc);
    Append(out, "%12.4f yc      center rings Y\n", s.yc);
    Append(out, "%12.7f ellipt  X/Y pixel ratio\n", s.ellipt);
    Append(out, "%6d       mode_c  mode center/ellips of rings (0=normal; 1=enforced)\n", s.mode_c);
    Append(out, "%6d       mode_e  force ellips to 1 if CCD (0=normal; 1=enforced)\n", s.mode_e);
    Append(out, "%12.4f min_a   min angle for phase\n", s.min_a);
    Append(out, "%12.4f max_a   max angle for phase\n", s.max_a);
    Append(out, "%12.4f min_r   min radius for phase\n", s.min_r);
    Append(out, "%12.4f max_r   max radius for phase\n", s.max_r);
    Append(out, "%6d       alpha hours\n", s.alphaHours);
    Append(out, "%6d       alpha minutes\n", s.alphaMinutes);
    Append(out, "%12.7f alpha seconds\n", s.alphaSeconds);
    Append(out, "%6d       delta degrees\n", s.deltaDegrees);
    Append(out, "%6d       delta minutes\n", s.deltaMinutes);
    // The declination seconds have always been labelled like the right ascension's.
    Append(out, "%12.7f alpha seconds\n", s.deltaSeconds);
    Append(out, "%12.7f reference year\n", s.referenceYear);
    Append(out, "%12.7f time minutes\n", s.timeMinutes);
    Append(out, "%6d       time hours\n", s.timeHours);
    Append(out, "%6d       time day\n", s.timeDay);
    Append(out, "%6d       time month\n", s.timeMonth);
    Append(out, "%6d       time year\n", s.timeYear);
    for (int i = 0; i < 5; ++i) Append(out, "%6d       dummy\n", s.intSpare);
    for (int i = 0; i < 5; ++i) Append(out, "%12.7f dummy\n", s.floatSpare);
    Append(out, "%6d       numcom  last command number executed\n", s.numcom);
    return out;
}

std::string FormatParameterHistory(const ParameterSet& s) {
    ScopedCLocale c_locale;
    std::string out;
    Append(out, "\nParams : identification = %s", TrimmedIdent(s.ident).c_str());
    Append(out, "\nParams : lx,ly,lx= %d %d %d", s.lx, s.ly, s.lz);
    Append(out, "\nParams : ix0,iy0,iz0= %d %d %d", s.ix0, s.iy0, s.iz0);
    if (s.modefp == 1) Append(out, "\nParams : mode= Perot-Fabry");
    if (s.modefp == 2) Append(out, "\nParams : mode= spectro");
    Append(out, "\nParams : PF= %d %f", s.p, s.xlp);
    Append(out, "\nParams : calibration : reference, scanned= %f %f", s.xleta, s.xlbeta);
    Append(out, "\nParams : object : reference, scanned= %f %f", s.xlneb, s.xlbneb);
    Append(out, "\nParams : spectra : length (or interfringe), first channel= %f %f", s.xil,
           s.xl1);
    Append(out, "\nParams : vr0, corrv, scale= %f %f %f", s.vr0, s.corrv, s.echelle);
    Append(out, "\nParams : xc,yc,ellips,chk_ce,chk_ell= %8.2f %8.2f %10.6f %2d %2d", s.xc, s.yc,
           s.ellipt, s.mode_c, s.mode_e);
    return out;
}

std::string FormatRingCentreHistory(const ParameterSet& s) {
    ScopedCLocale c_locale;
    std::string out;
    Append(out, "\nModification params : xc,yc,ellips,enforce,chk_ell= %8.2f %8.2f %10.6f %d %d",
           s.xc, s.yc, s.ellipt, s.mode_c, s.mode_e);
    return out;
}

namespace {

int WriteParameterFileNow(const ParameterSet& set, int mode, int* cause) {
    if (mode < 0 || mode > 3) return 1;
    bool history_failed = false;
    bool written = false;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(g_write_mutex);
        if (mode == kWriteRingCentreHistory) {
            error = AppendToFile(set.historyFileName, FormatRingCentreHistory(set));
            history_failed = error != 0;
            written = !history_failed;
        } else {
            const std::string target =
                mode == kWriteSpareOnly ? SpareFileName(set.parameterFileName) : set.parameterFileName;
            PendingFile file(target);
            error = target.empty() ? ENOENT : file.Write(FormatParameterFile(set));
            if (error == 0) {
                // The parameter file is replaced only once its history lines are safe, so
                // that a failure leaves the two files telling the same story.
                if (mode == kWriteParametersAndHistory &&
                    (error = AppendToFile(set.historyFileName, FormatParameterHistory(set))) != 0) {
                    history_failed = true;
                } else {
                    error = file.Commit();
                    written = error == 0;
                }
            }
        }
    }
    if (cause) *cause = written ? 0 : error;
    // The box waits for the user: never hold the writers' lock across it.
    if (history_failed) ShowHistoryWriteError(error);
    if (mode == kWriteParametersAndHistory || (mode == kWriteRingCentreHistory && !written))
        ShowHistoryFileName(set.historyFileName);
    return written ? 0 : 1;
}

}  // namespace

int WriteParameterFile(const ParameterSet& set, int mode, int* cause) {
    if (cause) *cause = 0;
    if (IsCommandLineBatch()) return 0;
    return WriteParameterFileNow(set, mode, cause);
}

int WriteParameterFile(int mode) {
    if (IsCommandLineBatch()) return 0;
    ModifyCurrentParameters([](ParameterSet& s) {
        if (!s.ident.empty() && s.ident.back() == ' ') s.ident = TrimmedIdent(s.ident);
    });
    return WriteParameterFile(CurrentParameters(), mode);
}

int ReadParameterFile(ParameterSet& set) {
    ParameterSet work = set;
    bool from_spare = false;
    if (!ReadOneFile(set.parameterFileName, work)) {
        Ui().OneLineWarning("QNL parameter file is unreadible, we shall try spare file .QNQ");
        const std::string reason = work.errorReason;
        work = set;
        from_spare = true;
        if (!ReadOneFile(SpareFileName(set.parameterFileName), work)) {
            set.errorLine = work.errorLine;
            // A spare that could not be opened tells nothing: the file's own fault stands.
            set.errorReason = work.errorLine != 0 ? work.errorReason : reason;
            return 1;
        }
    }
    float spare_xl1 = 0.0f;
    // After a fallback the spare would only be compared with itself.
    if (from_spare || !SpareChannelOneWavelength(SpareFileName(set.parameterFileName), spare_xl1) ||
        SameValue(spare_xl1, work.xl1)) {
        set = work;
        return 0;
    }
    std::string message;
    {
        ScopedCLocale c_locale;
        Append(message,
               "Modified and illegal value was : %.3f    Previous and restored value is : %.3f",
               work.xl1, spare_xl1);
    }
    work.xl1 = spare_xl1;
    set = work;
    ShowGeneralError("For safety reasons, you are not allowed to modify manually the first channel value",
                     "within the QNP file. You must use function #C01. Previous value has been restored !",
                     message);
    WriteParameterFile(set, kWriteParametersOnly);
    return 0;
}

int ReadParameterFile() {
    ParameterSet work = CurrentParameters();
    int result = ReadParameterFile(work);
    ModifyCurrentParameters([&](ParameterSet& s) {
        if (result == 0) CopyFileFields(work, s);
        s.errorLine = work.errorLine;
        s.errorReason = work.errorReason;
    });
    return result;
}

int SaveParameterDirectory(const std::string& parameterFileName) {
    if (IsCommandLineBatch()) return 0;
    std::size_t slash = parameterFileName.find_last_of('/');
    std::string directory =
        (slash == std::string::npos || slash == 0) ? std::string() : parameterFileName.substr(0, slash);
    std::lock_guard<std::mutex> lock(g_write_mutex);
    return ReplaceFileWhole(SettingsFile(kDirectoryFile), directory) == 0 ? 0 : 1;
}

std::string LoadParameterDirectory() {
    FilePtr f = OpenFile(SettingsFile(kDirectoryFile), "rb");
    if (!f) return std::string();
    std::string line;
    if (!ReadLine(f.get(), line)) return std::string();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

std::string SessionFileWriteCause(int error) {
    switch (error) {
        case 0: return "Is the disk full ? or the file busy ?";
        // The file is made if missing: only its folder can be absent.
        case ENOENT:
        case ENOTDIR: return "The working folder does not exist any more";
        default: return std::strerror(error);
    }
}

void ShowHistoryWriteError(int error) {
    ShowGeneralError("Error writing the history file .QNL", SessionFileWriteCause(error), "");
}

std::string HistoryFileLabelText(const std::string& historyFileName) {
    return "Global history file is " + AbbreviateText(historyFileName, kHistoryLabelRoom);
}

void ShowHistoryFileName(const std::string& historyFileName) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hook_mutex);
        hook = g_history_hook;
    }
    if (hook) hook(HistoryFileLabelText(historyFileName));
}

void SetHistoryLabelHook(std::function<void(const std::string& text)> hook) {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    g_history_hook = std::move(hook);
}

}  // namespace qnw
