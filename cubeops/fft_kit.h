#pragma once
// The convolution kit of the spectral (de)convolutions: instrumental profiles sampled on
// the channels of a spectrum (box, Gaussian, Lorentzian), radix-2 transforms, and the
// circular convolution or deconvolution of one spectrum by a profile.
//
// Vectors are 0-based here. Complex data interleave real and imaginary parts (value k in
// elements 2k and 2k + 1). A packed real spectrum of n samples holds the real value at
// frequency 0 in element 0, the real value at frequency n/2 in element 1, and frequency k
// (1 .. n/2 - 1) in elements 2k, 2k + 1. A transform of sign +1 uses exp(+2 pi i j k / n);
// none of them divides by n.
//
// A spectrum of n channels is convolved circularly over its own n channels: a Fabry-Perot
// spectrum is one period of a cyclic signal, so padding it to a power of two would add a
// seam the data never had. Lengths that are powers of two go through the FFT; the others
// through a direct transform of their own length.
#include <cstddef>
#include <span>
#include <vector>

namespace qnw {

// ---- instrumental profiles (channels 0..n-1 of `profile`) ----

// `width` channels at `height` around the channel nearest `centre` (an exact half toward
// zero), at least one channel; its middle channel is raised by 1.0001 so that the box has
// one highest channel. Channels outside the spectrum are dropped.
void MakeBoxProfile(std::span<float> profile, float centre, float height, float width);
// `height` at the centre, the shape of a Gaussian / Lorentzian of that FWHM elsewhere.
void MakeGaussProfile(std::span<float> profile, float centre, float height, float fwhm);
void MakeLorentzProfile(std::span<float> profile, float centre, float height, float fwhm);

// The centre and height every caller gives the makers: the middle of n channels, 10.
float ProfileCentre(int n);
constexpr float kProfileHeight = 10.0f;

// The smallest power of two not below n; 1 for n <= 1, 0 when none fits an int.
int NextPowerOfTwo(int n);

// Working vectors of the kit come from an allocator that reports failure by returning
// false (the kit then fails with kFftNoMemory). Tests give one that fails.
using KitAllocator = bool (*)(std::vector<float>& vector, std::size_t size);
bool AllocVector(std::vector<float>& vector, std::size_t size);

// ---- preparation ----

// The index of the first largest sample (a later one wins only when strictly greater);
// 0 when every sample is at or below -3.1E30.
int PeakIndex(std::span<const float> values);
// Out (N samples) := the n samples of `values` repeated periodically, rotated so that
// values[zero] sits on index (N - n) / 2 + n / 2.
void PeriodicView(std::span<const float> values, int zero, std::span<float> out);
// The same view with the first maximum of the signal on that index.
void CentreSignalOnPeak(std::span<const float> signal, std::span<float> out);
// The wrap-around order of a centred response of N samples, mirrored about its centre
// q = N/2 (even N) or (N - 1)/2 (odd N): out[0] = in[q], out[k] = in[q - k] (k <= q),
// out[N - k] = in[q + k].
void ToWrapAroundOrder(std::span<const float> centred, std::span<float> out);

// ---- transforms (lengths powers of two) ----

// In place on nn complex values (2 nn floats).
void ComplexFft(std::span<float> data, int sign);
// The spectra (n complex values each) of two real sequences of n samples, through one
// complex transform of sign +1.
void TwoRealFft(std::span<const float> data1, std::span<const float> data2,
                std::span<float> spectrum1, std::span<float> spectrum2);
// Sign +1: n real samples to their packed spectrum. Sign -1: a packed spectrum back to
// n real samples times n/2.
void RealFft(std::span<float> data, int sign);

// ---- convolution ----

// Codes of ConvolveFft and FftConvolveProfile.
constexpr int kFftOk = 0;
// Deconvolution: the response's spectrum has a 0 (or what rounding leaves of one: a value
// below a millionth of the sum of the response's magnitudes).
constexpr int kFftZeroInSpectrum = 1;
constexpr int kFftNoMemory = 2;        // a working vector could not be allocated
constexpr int kFftTooShort = 3;        // deconvolution of fewer than 2 samples
constexpr int kFftBadSign = 4;         // the sign is neither +1 nor -1

// answer[0..N-1] := the circular convolution (sign +1) or deconvolution (sign -1) of the
// N samples of `signal` by `response`, given in lag order (element k at lag k). N is a
// power of two; `answer` holds 2N floats. On a code other than 0 `answer` holds partial
// values.
int ConvolveFft(std::span<const float> signal, std::span<const float> response, int sign,
                std::span<float> answer, KitAllocator allocate = AllocVector);

// How a profile is placed before the operation.
enum class ProfileCentring {
    kOnPeak,    // its first maximum is lag 0
    kAsGiven,   // channel n/2 (where centring would put the peak) is lag 0
};

// The operation the tester applies to one spectrum and the tasks to every spectrum:
// out[0..n-1] := the circular convolution (sign +1) or deconvolution (sign -1) over the
// n channels of `signal` by `profile`, the profile normalised to a unit sum (a profile
// summing to 0 is taken as it is) so that a convolution keeps the flux. out is set to 0
// on a code other than 0.
int FftConvolveProfile(std::span<const float> signal, std::span<const float> profile,
                    std::span<float> out, int sign,
                    ProfileCentring centring = ProfileCentring::kOnPeak,
                    KitAllocator allocate = AllocVector);

// The profile placed in lag order and normalised, as FftConvolveProfile uses it.
std::vector<float> ProfileInLagOrder(std::span<const float> profile, ProfileCentring centring);

// A profile made ready once for the many spectra of a cube: placed in lag order and
// normalised and, at a length that is not a power of two, its spectrum, its zero test and
// the direct transform's cosines and sines computed once rather than per spectrum. Apply
// gives each spectrum what FftConvolveProfile gives it, to the bit and with the same code.
class PreparedProfile {
public:
    PreparedProfile(std::span<const float> profile, int sign,
                    ProfileCentring centring = ProfileCentring::kOnPeak,
                    KitAllocator allocate = AllocVector);

    // out[0..n-1] := FftConvolveProfile(signal, profile, out, sign, centring); the same code.
    // `signal` has the profile's length.
    int Apply(std::span<const float> signal, std::span<float> out);

private:
    int Direct(std::span<const float> signal, std::span<float> out);

    std::size_t n_ = 0;
    int sign_ = 1;
    int code_ = kFftOk;  // what every spectrum meets: a bad sign, no memory, a zero in the spectrum
    bool direct_ = false;
    KitAllocator allocate_;
    std::vector<float> lag_, answer_;
    // The direct transform: the cosines and sines of the n angles 2 pi j / n, and as
    // tables (short spectra only) element j * n + k = those of angle j k mod n; the
    // profile's spectrum r as conj(r) and 1 / |r|^2 per frequency.
    std::vector<float> cosines_, sines_;
    std::vector<double> cosTable_, sinTable_;
    std::vector<double> conjRe_, conjIm_, inverse_;
    std::vector<double> work_;
    std::vector<float> quotient_;
};

}  // namespace qnw
