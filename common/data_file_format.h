#pragma once
// Byte layouts of the program's data files: QN2 images and QN3 cubes (float32 data and a
// 256-byte trailer) and the old NQ2/NQ3 files (int16 data and a companion text file).

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qnw {

inline constexpr int kTrailerBytes = 256;
inline constexpr int kVariablesBytes = 128;
inline constexpr int kCommentBytes = 128;
inline constexpr int kVariableWords = 32;
inline constexpr int kLabelBytes = 8;

// Format numbers of an internal file entry.
inline constexpr int kCurrentFormat = 0;  // QN2, QN3
inline constexpr int kOldFormat = 1;      // NQ2, NQ3

// Dimension kinds and the codes of word k0.
inline constexpr int kImageKind = 2;
inline constexpr int kCubeKind = 3;
inline constexpr int kChannelOrderedCubeCode = -3;

using CommentBytes = std::array<char, kCommentBytes>;

// The header values of an image as the library moves them in and out.
struct ImageHeader {
    int lx = 0;
    int ly = 0;
    int imageWord10 = 0;
    float imageWord11 = 0.0f;
    float imageWord12 = 0.0f;
    int imageWord13 = 0;
    float echelle = 1.0f;
    int ix0 = 0;
    int iy0 = 0;
    float headerValue9 = 1.0f;
    int imageWord14 = 1;
};

// The header values of a cube. cubeWord17 is only given back by a probe; assignment keeps
// the entry's own cube words.
struct CubeHeader {
    int channelFlag = 0;  // 1: stored channel after channel (code -3)
    int lx = 0;
    int ly = 0;
    int lz = 0;
    float echelle = 1.0f;
    int ix0 = 0;
    int iy0 = 0;
    float headerValue9 = 1.0f;
    float p = 793.0f;
    float xlp = 6562.78f;
    float xlneb = 6562.78f;
    float vr0 = 0.0f;
    float corrv = 0.0f;
    float xl1 = 6562.78f;
    float xil = 8.22f;
    float cubeWord17 = 0.0f;
};

// Reverses the four bytes of a word (the other byte order).
std::uint32_t KxeSwapWord(std::uint32_t word);
float KxeSwapValue(float value);
void SwapValues(std::span<float> values);

// The 32 words of a trailer's variables block, held as the file's little-endian words
// decoded into host integers (before any swapping for the other byte order).
struct VariablesBlock {
    std::array<std::uint32_t, kVariableWords> words{};

    std::int32_t Int(int k) const { return static_cast<std::int32_t>(words[k]); }
    float Float(int k) const { return std::bit_cast<float>(words[k]); }
    void SetInt(int k, std::int32_t v) { words[k] = static_cast<std::uint32_t>(v); }
    void SetFloat(int k, float v) { words[k] = std::bit_cast<std::uint32_t>(v); }
    void SwapAll();

    // Reads and writes the 128 bytes as little-endian words (the program's own order).
    static VariablesBlock FromBytes(std::span<const char, kVariablesBytes> bytes);
    void ToBytes(std::span<char, kVariablesBytes> bytes) const;
};

// True for the k0 values that a block read in our own byte order may hold.
bool IsKnownDimensionCode(std::int32_t code);

// Host floats -> float data of the file: little-endian values, or big-endian ones in a file
// of the other byte order.
void EncodeValues(std::span<const float> values, std::span<char> bytes, bool otherOrder);

// Old format value conversions.
std::int16_t OldImageValueFromFloat(float value);     // null -> -32768, clamp, round
float OldImageValueToFloat(std::int16_t value);        // below -31999 -> null
std::int16_t OldCubeValueFromFloat(float value);      // clamp, round
std::int16_t OldSequentialValueFromFloat(float value);  // truncate toward zero
inline float OldCubeValueToFloat(std::int16_t value) { return static_cast<float>(value); }

// Name of the companion parameter file of an old-format data file: the part of the file
// name (not of the directories) after its last dot is replaced by "%%%" (image) or "%%3"
// (cube); a file name without a dot gets ".%%%" / ".%%3" appended.
std::string CompanionFileName(const std::string& dataFile, int kind);
// The same named from the first dot of the file name (obs.ha.NQ3 -> obs.%%3), as other
// programs name it; read when the first one is absent.
std::string FirstDotCompanionFileName(const std::string& dataFile, int kind);
// The companion the reader of an old-format file opens: the first name when it exists,
// else the one named from the first dot.
std::string CompanionFileRead(const std::string& dataFile, int kind);

// The bytes of lx * ly * lz values of `width` bytes each; false when a size is negative
// or the count does not fit a file offset (a hostile parameter file can give any int32).
bool DataByteCount(int lx, int ly, int lz, int width, std::int64_t& bytes);

// The records of a companion file, byte for byte as written, line ends included.
std::array<std::string, 4> ImageCompanionRecords(int lx, int ly, float imageWord11,
                                                 float imageWord12, int ix0, int iy0,
                                                 const CommentBytes& comment);
std::array<std::string, 5> CubeCompanionRecords(int lx, int ly, int lz, float p, float xlp,
                                                float xl1, float cubeWord17, float corrv,
                                                const CommentBytes& comment);

// Reads numbers from a record the way "%d %d ..." and "%f %f ..." scan them: leading
// blanks skipped, each number taken as far as it goes, stopping at the first that fails.
// Independent of the process locale; numbers are read by their value (any number of
// digits, a fraction too small for a float is 0). A real beyond the float range reads as
// the infinity of its sign, as a NaN reads as NaN: whoever uses the field judges it. A
// whole field is read by its value too ("4e0" is 4); one that is not whole or is beyond
// the int32 range fails.
class RecordScanner {
public:
    explicit RecordScanner(std::string_view text) : text_(text) {}
    bool Int(int& value);
    bool Float(float& value);

private:
    void SkipBlanks();
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Formats a float as printf's "%<width>f" does, in the C numeric locale.
std::string FormatFixed(float value, int width);

}  // namespace qnw
