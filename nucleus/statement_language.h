#pragma once
// The statement language: tokens, key=value pairs, the reader of statements from a
// macro file, the table of the 256 statement keys, the table of the 44 task operations,
// the presets of a run's parameter slots and the required-key check.
#include <array>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "nucleus/task_table.h"

namespace qnw {

// ---- tokens -------------------------------------------------------------------------

// Removes every carriage return, line feed and tab, closing the gaps.
void RemoveLineBreaks(std::string& text);

// Token n (0-based) of a statement: blanks, commas, CR and LF separate tokens, and a
// ';' ends a token and, where a token could begin, the statement. A token that runs to
// the end of the text without a separator after it is not returned.
// 0 with the token, or 1 (token empty) when there is no such token.
int GetToken(int n, std::string_view statement, std::string& token);

// Splits "name=text". 1 when the token holds no '=' (name and text empty, number 0).
// The number is the text read as a decimal number in the C locale; text that is no
// number, or not a finite value, gives 0, and a value beyond the float range is held
// at the largest float of its sign.
int ParseKeyValue(std::string_view token, std::string& name, float& number,
                  std::string& text);

// Reads a number the way a statement value is read (see ParseKeyValue).
float ReadStatementNumber(std::string_view text);

// True when the whole text is one decimal number that a float holds ("12", "-0.5",
// "1e3", "2.", ".5", "1e-50" read as 0), read into `number` as ReadStatementNumber does.
// False, with number 0, for anything else: "", "abc", "nan", "inf", "1.5x", "0x10",
// "1e39". A statement's numeric key takes only such a value.
[[nodiscard]] bool ReadWholeStatementNumber(std::string_view text, float& number);

// Results of ReadMacroStatement beside 0 (a statement) and 1 (end of the file).
constexpr int kMacroStatementTooLong = 2;
constexpr int kMacroStatementUnended = 3;

// Reads the next statement of a macro file: leading CR, LF and blanks are skipped, the
// bytes are kept up to and with the ';', and a blank follows every stored CR so that a
// line end still separates tokens once the line breaks are removed. 1 at the end of the
// file, when what follows the last ';' is only blanks, tabs, line ends, NUL and 0x1A
// bytes, or begins with "//" (after such bytes). Any other text there is a statement
// without its ';': it is never run, the result is kMacroStatementUnended and the buffer
// holds it from its first byte that is none of those (4095 bytes at most). A statement
// longer than 4095 bytes is
// never run cut: its rest up to the ';' is skipped, the buffer holds its first 4095
// bytes, `length` the size the whole statement would take (its bytes from the first to
// the ';', and one blank more after each line end) and the result is
// kMacroStatementTooLong.
int ReadMacroStatement(std::istream& in, std::string& buffer, int& length);

// ---- key table ----------------------------------------------------------------------

// The one source that binds each statement key to its parameter slot. The key table is
// built from these lists at start-up, and every body names its slots through NumberSlot
// and StringSlot below, which read the same lists while compiling: a key that is not in
// the lists, or that names the other kind of slot, does not compile.
// The keys in table order; a '-' stands for an unused entry. Targets: a number is a
// numeric slot, 's' and a number a string slot.
inline constexpr std::string_view kStatementKeyList =
    "- fin=s0 fout=s1 fin1=s0 fin2=s2 fphotom=s5 square=1 gauss=2 lorentz=3 other=4 "
    "user=s6 chnl=5 oper=6 a=7 b=8 xl1=9 ph_bru=s3 ph_prb=s4 cal_rv=s5 xc=10 yc=11 "
    "ellipt=12 center=13 corrv=150 p_pf=15 lmbd_p=16 lmbd_cal=17 lmbd_scancal=18 "
    "lmbd_obj=19 lmbd_scanobj=20 cal_sum=s6 minangle=21 maxangle=22 minradius=23 "
    "maxradius=24 elliptCCD=25 - - norm=28 reman=29 rempix=30 fmono=s1 fcont=s2 frv=s3 "
    "fwidths=s4 algorithm=31 pc_mono=32 pc_cont=33 mode_emiss=34 parasit=35 "
    "sigma_parasit=36 chg_chnls=35 continuum=36 c=37 fsuper=s2 shiftX=38 shiftY=39 "
    "shiftZ=40 inversX=41 inversY=42 inversZ=43 angle=44 scale=45 subst=46 fzones=s2 "
    "fref=s3 mode_ref=47 nbpass=48 fact1=49 fact2=50 fact3=51 mode_cont=52 cont=53 "
    "sigma=54 iter=55 control_bmp=79 from1=61 from2=62 from3=63 from4=64 from5=65 "
    "to1=66 to2=67 to3=68 to4=69 to5=70 fbmp=s6 ftxt=s7 first=71 last=72 no_oblig1=73 "
    "not_oblig2=74 not_oblig3=75 not_oblig4=76 not_oblig5=77 not_oblig6=78 fseeing=s5 "
    "box=80 f1=s0 f2=s1 f3=s2 f4=s3 f5=s4 f6=s7 f7=s8 f8=s9 fact4=81 fact5=82 fact6=83 "
    "fact7=84 fact8=85 seeing_max=86 interp=87 nbdim=88 value=89 nb_channels=92 "
    "deriv=90 n=91 fadp=s4 lambda1=93 delta_lambda=94 x1=95 x2=96 stepx=97 modex=98 "
    "y1=99 y2=100 stepy=101 modey=102 z1=103 z2=104 stepz=105 modez=106 bkgd=107 "
    "beam=108 phase_corr=109 mode_prof=110 fprof=s4 high=111 f9=s5 f10=s6 f11=s11 "
    "f12=s12 f13=s13 f14=s14 f15=s15 format=112 line1=113 line2=114 col1=115 col2=116 "
    "mode=117 ls=118 xs=119 dxdy=120 dydx=121 dxdx=122 dydy=123 fw=s2 temp=124 x0=125 "
    "y0=126 lx=127 ly=128 lz=129 min=130 max=131 pix=132 reject=133 lmini=137 "
    "fverif=s6 threshold=134 length=135 width=136 fpos=s3 fcalib=s2 wmini=138 dxh=139 "
    "dyh=140 dxv=141 dyv=142 fverif2=s8 geo=143 fwl=s5 degree=144 xl2=145 space=146 "
    "lens=147 fpytheas=s7 wlref=148 felimin=s4 integ=149 mode_order=150 height=151 "
    "ftmp=s2";
inline constexpr std::string_view kMaskStatementKeyList =
    "maski_x1=241 maski_y1=242 maski_x2=243 maski_y2=244 maske_x1=245 maske_y1=246 "
    "maske_x2=247 maske_y2=248 maskc_k1=249 maskc_k2=250 maskv_v1=251 maskv_v2=252 "
    "maskf=s8 maskf_v1=254 maskf_v2=255";
inline constexpr int kFirstMaskKeyEntry = 241;

namespace detail {
// The slot of "key=" in a list, or -1; string targets are written "s<n>".
consteval int SlotOfKey(std::string_view list, std::string_view key, bool stringSlot) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find(' ', pos);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view item = list.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || item.substr(0, eq) != key) continue;
        std::string_view target = item.substr(eq + 1);
        const bool isString = !target.empty() && target[0] == 's';
        if (isString != stringSlot) return -1;
        if (isString) target.remove_prefix(1);
        int slot = 0;
        for (const char c : target) slot = slot * 10 + (c - '0');
        return slot;
    }
    return -1;
}
}  // namespace detail

// The numeric parameter slot of a statement key, fixed while compiling.
consteval int NumberSlot(std::string_view key) {
    int slot = detail::SlotOfKey(kStatementKeyList, key, false);
    if (slot < 0) slot = detail::SlotOfKey(kMaskStatementKeyList, key, false);
    if (slot < 0) throw "not a numeric statement key";  // stops the compilation
    return slot;
}

// The string slot of a statement key, fixed while compiling.
consteval int StringSlot(std::string_view key) {
    int slot = detail::SlotOfKey(kStatementKeyList, key, true);
    if (slot < 0) slot = detail::SlotOfKey(kMaskStatementKeyList, key, true);
    if (slot < 0) throw "not a string statement key";  // stops the compilation
    return slot;
}

enum class KeyTarget { kNone, kNumber, kString };

struct KeyEntry {
    const char* name = "";      // empty for an unused entry
    KeyTarget target = KeyTarget::kNone;
    int slot = 0;               // numeric slot 0..255 or string slot 0..15
};

const std::array<KeyEntry, kParamSlotCount>& KeyTable();
// Key-table index of an exact key name, or -1.
int FindKey(std::string_view name);
// Name of a key-table index ("" for an empty or out-of-range index).
std::string KeyName(int index);

// ---- operation table ----------------------------------------------------------------

struct OperationEntry {
    const char* keyword;
    const char* description;
    const char* menuCode;
    const char* requiredKeys;  // key names separated by blanks; "" none
};

// The 44 task operations, in table order.
const std::vector<OperationEntry>& OperationTable();
const OperationEntry* FindOperation(std::string_view keyword);
// Key-table indexes of an operation's required keys, separated by blanks.
std::string RequiredKeyList(const OperationEntry& op);

// Stores the keyword in the run and checks it against the table. 0 known keyword with
// its keys present (also the comment "//" and DUMMY), 1 unknown keyword, 2 a required
// key is missing (badKey = its key-table index). For "//" the command number taken for
// the statement is given back (see GiveBackCommandNumber).
int CheckOperation(TaskRun& run, const std::string& keyword, int& badKey);

// Marks every key-table index of the list (blank-separated numbers) as required and
// returns the lowest required index whose key is absent, or 0 when none is.
int CheckRequiredKeys(std::string_view list, TaskRun& run);

// Presets the run's parameter slots and flags: flags cleared, numbers 0, string slots
// 0..9 empty, the mask slots at their defaults (lx, ly, lz from the run's parameters).
void ResetTaskParameters(TaskRun& run);
// The "key not given" presets the parser adds before reading the pairs: string slot 8
// empty, numeric slots 49..51, 61..77 and 81..85 at -99999.
void PresetAbsentKeys(TaskRun& run);

}  // namespace qnw
