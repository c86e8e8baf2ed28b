/*
 * Convolves a spectrum with a profile, or divides the profile out of it, treating both as
 * periodic. A profile is sampled by one of the Make functions, turned by ProfileInLagOrder into
 * weights that start at lag 0 and sum to 1 where they can, then applied through an FFT when the
 * length is a power of two from 2 up and through direct sums otherwise. FftConvolveProfile does
 * this for one spectrum; PreparedProfile keeps the weights, tables and buffers for many. Sign 1
 * convolves and -1 deconvolves. Wrong lengths throw, while other failures come back as codes with
 * the output set to 0.
 */
#include "cubeops/fft_kit.h"

#include <climits>
#include <cmath>
#include <new>
#include <numbers>
#include <stdexcept>

#include "common/cpu_features.h"
#include "common/numerics.h"

#ifdef QNW_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace qnw {
namespace {

// Starting here rather than at the lowest float keeps blanks out of the search: the null text
// -3.1E+38 lies far below, so such a sample cannot be taken for the peak.
constexpr float kPeakSearchStart = -3.1e30f;

// Wraps a signed position into 0..n-1. The second modulo is needed because C++ gives a negative
// remainder for a negative i: with n = 8, -1 gives -1, then 7, then 7. n must not be 0.
std::size_t Index(long long i, std::size_t n) {
    const long long m = static_cast<long long>(n);
    return static_cast<std::size_t>(((i % m) + m) % m);
}

// A power of two shares no bit with the number below it: 8 & 7 is 0, 6 & 5 is 4. Note that 1
// passes, so callers that need a real transform also ask for n >= 2.
bool IsPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A response's spectrum is 0 where its amplitude is below 1e-4 of the largest it could
// have, the sum of the samples' magnitudes: rounding, and the one-part-in-ten-thousand
// peak a built box gets to be centred on, leave no more than that of a true 0. Dividing
// by such a remainder would multiply the noise by ten thousand and more and still succeed;
// a Gaussian of 3 channels still passes everywhere (3e-4 at the highest frequency).
struct ZeroTest {
    // An amplitude, not a power: IsZero squares it before comparing.
    double floor;
    explicit ZeroTest(std::span<const float> response) {
        double sum = 0.0;
        for (float v : response) sum += std::fabs(static_cast<double>(v));
        floor = 1e-4 * sum;
    }
    // Takes the squared amplitude. For a profile without negative values that sums to 1 the floor
    // is 1e-4, so a power of 1e-8 or less counts as 0. The test in float also catches a power too
    // small for the single precision the results are stored in.
    bool IsZero(double power) const {
        return static_cast<float>(power) == 0.0f || power <= floor * floor;
    }
};

// Samples the shape at each channel and rescales it by its own value at the centre, so whatever
// normalisation the shape carries cancels and the peak equals height. Taking shape(0, 0) for the
// centre relies on the shape depending on x - centre alone. A shape that is 0 at its centre gives
// a profile of zeros.
template <typename Shape>
void MakeShapedProfile(std::span<float> profile, float centre, float height, Shape shape) {
    const double atCentre = shape(0.0f, 0.0f);
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const double v = shape(static_cast<float>(i), centre);
        profile[i] = atCentre != 0.0 ? static_cast<float>(height * v / atCentre) : 0.0f;
    }
}

// Complex helpers on interleaved floats, computed in double.
struct Complex {
    double re, im;
};
Complex At(std::span<const float> d, std::size_t k) { return {d[2 * k], d[2 * k + 1]}; }
// Every store rounds to float, while the arithmetic between stores runs in double. Code that must
// reproduce the same bits has to round at the same places.
void Put(std::span<float> d, std::size_t k, Complex c) {
    d[2 * k] = static_cast<float>(c.re);
    d[2 * k + 1] = static_cast<float>(c.im);
}
Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex Conj(Complex a) { return {a.re, -a.im}; }
Complex Add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex Sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex Scale(Complex a, double s) { return {a.re * s, a.im * s}; }
Complex TimesI(Complex a) { return {-a.im, a.re}; }
// exp(sign * 2 pi i k / n). The forward transforms here use the positive exponent and the way back
// the negative one, so a spectrum from a routine with the opposite convention would be the
// conjugate of these.
Complex Twiddle(std::size_t k, std::size_t n, int sign) {
    const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return {std::cos(angle), std::sin(angle)};
}

// Circular convolution or deconvolution over any length through direct sums: spectra
// of a transform of the spectrum's own length.
int DirectConvolve(std::span<const float> signal, std::span<const float> lag, int sign,
                   std::span<float> out, KitAllocator allocate) {
    // The weights must already be in lag order, lag 0 first. In the convolution branch out must
    // not overlap signal, since each result is stored while later ones still read the whole
    // signal. Any sign other than 1 deconvolves, so the caller checks it beforehand.
    const std::size_t n = signal.size();
    if (sign == 1) {
        // The same sums in the same order; the index steps down through the signal with
        // its wrap made by a compare, not a division (this runs for every spectrum of a cube).
        for (std::size_t t = 0; t < n; ++t) {
            double sum = 0.0;
            // Starts at the sample of lag 0 and walks backwards. For n = 3 and t = 0 the sum is
            // signal[0] lag[0] + signal[2] lag[1] + signal[1] lag[2].
            std::size_t i = t;
            for (std::size_t k = 0; k < n; ++k) {
                sum += static_cast<double>(signal[i]) * lag[k];
                i = i == 0 ? n - 1 : i - 1;
            }
            out[t] = static_cast<float>(sum);
        }
        return kFftOk;
    }
    // Cosines and sines of the n angles 2 pi j / n, then spectra, quotient, inverse.
    std::vector<float> cosines, sines, quotient;
    // The three buffers are asked for before any sum, so a refusal costs no work and leaves out as
    // it was; FftConvolveProfile then clears it.
    if (!allocate(cosines, n) || !allocate(sines, n) || !allocate(quotient, 2 * n)) return kFftNoMemory;
    for (std::size_t j = 0; j < n; ++j) {
        const Complex w = Twiddle(j, n, 1);
        cosines[j] = static_cast<float>(w.re);
        sines[j] = static_cast<float>(w.im);
    }
    const ZeroTest zero(lag);
    for (std::size_t k = 0; k < n; ++k) {
        Complex s{0.0, 0.0}, r{0.0, 0.0};
        // Both a and k stay below n, so one subtraction is enough for the wrap and j * k is never
        // formed, which also rules out its overflow. For n = 5 and k = 3, a runs 0, 3, 1, 4, 2.
        for (std::size_t j = 0, a = 0; j < n; ++j) {  // a = (j * k) % n
            s = Add(s, Scale(Complex{cosines[a], sines[a]}, signal[j]));
            r = Add(r, Scale(Complex{cosines[a], sines[a]}, lag[j]));
            a += k;
            if (a >= n) a -= n;
        }
        const double power = r.re * r.re + r.im * r.im;
        // One frequency the profile has erased makes the whole division impossible, so the
        // spectrum is given up rather than left with a gap.
        if (zero.IsZero(power)) return kFftZeroInSpectrum;
        // s * conj(r) / |r|^2 is s / r, written so that the one real division uses the power just
        // tested.
        Put(quotient, k, Scale(Mul(s, Conj(r)), 1.0 / power));
    }
    for (std::size_t t = 0; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0, a = 0; k < n; ++k) {  // a = (t * k) % n
            // The real part of q exp(-i angle).
            sum += static_cast<double>(quotient[2 * k]) * cosines[a] +
                   static_cast<double>(quotient[2 * k + 1]) * sines[a];
            a += t;
            if (a >= n) a -= n;
        }
        // Forward and inverse sums together multiply by n, which is divided out here. The
        // imaginary part is not computed because it cancels for real input.
        out[t] = static_cast<float>(sum / static_cast<double>(n));
    }
    return kFftOk;
}


// ---- the direct sums of a prepared profile, for many spectra ----
// Each output element keeps its own sum in the order of the one-spectrum loops above: the
// loops only run across elements, four at a time in the AVX2 build and eight in the
// AVX-512 one, with the same products and sums (no fused multiply-add: the file is built
// without contraction), so every build gives the bits of those loops.

// Spectra of the direct transform up to this length keep tables of n * n angles.
constexpr std::size_t kTableLength = 256;

// out[t] = sum over k of ext[n + t - k] * lag[k], k ascending: the circular convolution,
// ext holding the signal twice (2n values).
void ConvolveRunsPlain(const double* ext, const float* lag, std::size_t n, double* out) {
    // The loops of DirectConvolve exchanged: each pass adds one lag to all outputs. Since out[t]
    // still collects its terms with k ascending, the rounding is the same. out must not overlap
    // ext.
    for (std::size_t t = 0; t < n; ++t) out[t] = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double w = lag[k];
        // The doubled signal replaces the wrap. For n = 3 and k = 2 this points at ext[1], so
        // out[0] takes signal[1] and out[2] takes ext[3], which is signal[0]. The indices reached
        // run from 1 to 2n - 1.
        const double* from = ext + n - k;
        for (std::size_t t = 0; t < n; ++t) out[t] += from[t] * w;
    }
}

// re[k] = sum over j of cosines[j n + k] * signal[j], im[k] the same with the sines, j
// ascending: the spectrum of the signal.
void SpectrumPlain(const double* cosines, const double* sines, const float* signal, std::size_t n,
                   double* re, double* im) {
    // The table entry for (j, k) depends on the product j * k, so it is symmetric and row j can be
    // read along k. That keeps the inner loop on consecutive memory while each re[k] and im[k]
    // still adds its terms with j ascending.
    for (std::size_t k = 0; k < n; ++k) re[k] = im[k] = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double v = signal[j];
        const double* c = cosines + j * n;
        const double* s = sines + j * n;
        for (std::size_t k = 0; k < n; ++k) {
            re[k] += c[k] * v;
            im[k] += s[k] * v;
        }
    }
}

// out[t] = sum over k of (re[k] cosines[k n + t] + im[k] sines[k n + t]), k ascending:
// the real part of the inverse transform of the quotient (interleaved floats).
void InversePlain(const double* cosines, const double* sines, const float* quotient, std::size_t n,
                  double* out) {
    for (std::size_t t = 0; t < n; ++t) out[t] = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double re = quotient[2 * k], im = quotient[2 * k + 1];
        const double* c = cosines + k * n;
        const double* s = sines + k * n;
        // The two products are added to each other first and their sum then to out[t], as in
        // DirectConvolve. Adding them one after the other would round differently. The division by
        // n is left to the caller.
        for (std::size_t t = 0; t < n; ++t) out[t] += re * c[t] + im * s[t];
    }
}

#ifdef QNW_HAVE_AVX2_BUILD
// Blocks of 4 x L elements, L sums of four in flight so that the adds do not wait on one
// another; the blocks of L = 1, then the plain loop, finish the elements.
template <int L>
QNW_TARGET_AVX2 inline std::size_t ConvolveBlocks(const double* ext, const float* lag, std::size_t n,
                                                  double* out, std::size_t t) {
    // Handles whole blocks from t on and returns the first element it did not reach, which is
    // where the next narrower loop must start. Each of the L vectors holds the running sums of
    // four neighbouring outputs.
    for (; t + 4 * L <= n; t += 4 * L) {
        __m256d a[L];
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) a[l] = _mm256_setzero_pd();
        for (std::size_t k = 0; k < n; ++k) {
            const __m256d w = _mm256_set1_pd(lag[k]);
            // The start moves by one double with each k, so the addresses cannot all be aligned;
            // this is why the loads are the unaligned kind.
            const double* from = ext + n - k + t;
            #pragma GCC unroll 4
            for (int l = 0; l < L; ++l) a[l] = _mm256_add_pd(a[l], _mm256_mul_pd(_mm256_loadu_pd(from + 4 * l), w));
        }
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) _mm256_storeu_pd(out + t + 4 * l, a[l]);
    }
    return t;
}

QNW_TARGET_AVX2 void ConvolveRunsAvx2(const double* ext, const float* lag, std::size_t n, double* out) {
    // The inner call is an argument and therefore runs first. For n = 23 the blocks of 16 cover 0
    // to 15, the block of 4 covers 16 to 19, and the loop below does 20 to 22.
    std::size_t t = ConvolveBlocks<1>(ext, lag, n, out, ConvolveBlocks<4>(ext, lag, n, out, 0));
    for (; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) sum += ext[n + t - k] * static_cast<double>(lag[k]);
        out[t] = sum;
    }
}

// The same scheme for two results at once: every unit of L carries a cosine sum and a sine sum, so
// L = 3 keeps six vectors in flight and advances 12 frequencies a block.
template <int L>
QNW_TARGET_AVX2 inline std::size_t SpectrumBlocks(const double* cosines, const double* sines,
                                                  const float* signal, std::size_t n, double* re,
                                                  double* im, std::size_t k) {
    for (; k + 4 * L <= n; k += 4 * L) {
        __m256d r[L], i[L];
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) r[l] = i[l] = _mm256_setzero_pd();
        for (std::size_t j = 0; j < n; ++j) {
            const __m256d v = _mm256_set1_pd(signal[j]);
            const double* c = cosines + j * n + k;
            const double* s = sines + j * n + k;
            #pragma GCC unroll 4
            for (int l = 0; l < L; ++l) {
                r[l] = _mm256_add_pd(r[l], _mm256_mul_pd(_mm256_loadu_pd(c + 4 * l), v));
                i[l] = _mm256_add_pd(i[l], _mm256_mul_pd(_mm256_loadu_pd(s + 4 * l), v));
            }
        }
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) {
            _mm256_storeu_pd(re + k + 4 * l, r[l]);
            _mm256_storeu_pd(im + k + 4 * l, i[l]);
        }
    }
    return k;
}

QNW_TARGET_AVX2 void SpectrumAvx2(const double* cosines, const double* sines, const float* signal,
                                  std::size_t n, double* re, double* im) {
    // For n = 30 the blocks of 12 reach 24, one block of 4 reaches 28, and the plain loop finishes
    // 28 and 29.
    std::size_t k = SpectrumBlocks<1>(cosines, sines, signal, n, re, im,
                                      SpectrumBlocks<3>(cosines, sines, signal, n, re, im, 0));
    for (; k < n; ++k) {
        double a = 0.0, b = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double v = signal[j];
            a += cosines[j * n + k] * v;
            b += sines[j * n + k] * v;
        }
        re[k] = a;
        im[k] = b;
    }
}

// The inner addition joins the cosine and sine products before they meet the running sum. This
// grouping is part of the result's bits and must stay the one InversePlain uses.
template <int L>
QNW_TARGET_AVX2 inline std::size_t InverseBlocks(const double* cosines, const double* sines,
                                                 const float* quotient, std::size_t n, double* out,
                                                 std::size_t t) {
    for (; t + 4 * L <= n; t += 4 * L) {
        __m256d a[L];
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) a[l] = _mm256_setzero_pd();
        for (std::size_t k = 0; k < n; ++k) {
            const __m256d re = _mm256_set1_pd(quotient[2 * k]), im = _mm256_set1_pd(quotient[2 * k + 1]);
            const double* c = cosines + k * n + t;
            const double* s = sines + k * n + t;
            #pragma GCC unroll 4
            for (int l = 0; l < L; ++l)
                a[l] = _mm256_add_pd(a[l], _mm256_add_pd(_mm256_mul_pd(re, _mm256_loadu_pd(c + 4 * l)),
                                                         _mm256_mul_pd(im, _mm256_loadu_pd(s + 4 * l))));
        }
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) _mm256_storeu_pd(out + t + 4 * l, a[l]);
    }
    return t;
}

// Wide blocks, single vectors, then single elements, each stage starting at the index the previous
// one returned. The last loop must keep the grouping of its two products too.
QNW_TARGET_AVX2 void InverseAvx2(const double* cosines, const double* sines, const float* quotient,
                                 std::size_t n, double* out) {
    std::size_t t = InverseBlocks<1>(cosines, sines, quotient, n, out,
                                     InverseBlocks<4>(cosines, sines, quotient, n, out, 0));
    for (; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            sum += static_cast<double>(quotient[2 * k]) * cosines[k * n + t] +
                   static_cast<double>(quotient[2 * k + 1]) * sines[k * n + t];
        out[t] = sum;
    }
}

// The same blocks eight elements a step where the processor has AVX-512.
template <int L>
QNW_TARGET_AVX512 inline std::size_t ConvolveBlocks8(const double* ext, const float* lag, std::size_t n,
                                                     double* out, std::size_t t) {
    // Like ConvolveBlocks with vectors of eight, so L = 4 advances 32 outputs a block. It needs
    // the same ext of 2n values, since from + 8 * l runs across the seam between the two copies.
    for (; t + 8 * L <= n; t += 8 * L) {
        __m512d a[L];
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) a[l] = _mm512_setzero_pd();
        for (std::size_t k = 0; k < n; ++k) {
            const __m512d w = _mm512_set1_pd(lag[k]);
            const double* from = ext + n - k + t;
            #pragma GCC unroll 4
            for (int l = 0; l < L; ++l) a[l] = _mm512_add_pd(a[l], _mm512_mul_pd(_mm512_loadu_pd(from + 8 * l), w));
        }
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) _mm512_storeu_pd(out + t + 8 * l, a[l]);
    }
    return t;
}

QNW_TARGET_AVX512 void ConvolveRunsAvx512(const double* ext, const float* lag, std::size_t n, double* out) {
    std::size_t t = ConvolveBlocks8<1>(ext, lag, n, out, ConvolveBlocks8<4>(ext, lag, n, out, 0));
    // Fewer than 8 elements are left, so this does at most one group of four. For n = 47 the
    // stages end at 32, 40 and 44, and the loop below does the last three.
    t = ConvolveBlocks<1>(ext, lag, n, out, t);
    for (; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) sum += ext[n + t - k] * static_cast<double>(lag[k]);
        out[t] = sum;
    }
}

// Eight frequencies a vector, a cosine and a sine sum for each, 24 frequencies a block at L = 3.
// The frequencies from the returned k on have not been written yet.
template <int L>
QNW_TARGET_AVX512 inline std::size_t SpectrumBlocks8(const double* cosines, const double* sines,
                                                     const float* signal, std::size_t n, double* re,
                                                     double* im, std::size_t k) {
    for (; k + 8 * L <= n; k += 8 * L) {
        __m512d r[L], i[L];
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) r[l] = i[l] = _mm512_setzero_pd();
        for (std::size_t j = 0; j < n; ++j) {
            const __m512d v = _mm512_set1_pd(signal[j]);
            const double* c = cosines + j * n + k;
            const double* s = sines + j * n + k;
            #pragma GCC unroll 4
            for (int l = 0; l < L; ++l) {
                r[l] = _mm512_add_pd(r[l], _mm512_mul_pd(_mm512_loadu_pd(c + 8 * l), v));
                i[l] = _mm512_add_pd(i[l], _mm512_mul_pd(_mm512_loadu_pd(s + 8 * l), v));
            }
        }
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) {
            _mm512_storeu_pd(re + k + 8 * l, r[l]);
            _mm512_storeu_pd(im + k + 8 * l, i[l]);
        }
    }
    return k;
}

QNW_TARGET_AVX512 void SpectrumAvx512(const double* cosines, const double* sines, const float* signal,
                                      std::size_t n, double* re, double* im) {
    std::size_t k = SpectrumBlocks8<1>(cosines, sines, signal, n, re, im,
                                       SpectrumBlocks8<3>(cosines, sines, signal, n, re, im, 0));
    // Takes up the index left by the eight-wide stages and hands its own to the plain loop;
    // starting any stage elsewhere would skip frequencies or compute them twice.
    k = SpectrumBlocks<1>(cosines, sines, signal, n, re, im, k);
    for (; k < n; ++k) {
        double a = 0.0, b = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double v = signal[j];
            a += cosines[j * n + k] * v;
            b += sines[j * n + k] * v;
        }
        re[k] = a;
        im[k] = b;
    }
}

// Elements t to t + 8L - 1 keep their sums in registers over all k and are stored once at the end,
// so out is not read and needs no clearing beforehand.
template <int L>
QNW_TARGET_AVX512 inline std::size_t InverseBlocks8(const double* cosines, const double* sines,
                                                    const float* quotient, std::size_t n, double* out,
                                                    std::size_t t) {
    for (; t + 8 * L <= n; t += 8 * L) {
        __m512d a[L];
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) a[l] = _mm512_setzero_pd();
        for (std::size_t k = 0; k < n; ++k) {
            const __m512d re = _mm512_set1_pd(quotient[2 * k]), im = _mm512_set1_pd(quotient[2 * k + 1]);
            const double* c = cosines + k * n + t;
            const double* s = sines + k * n + t;
            #pragma GCC unroll 4
            for (int l = 0; l < L; ++l)
                a[l] = _mm512_add_pd(a[l], _mm512_add_pd(_mm512_mul_pd(re, _mm512_loadu_pd(c + 8 * l)),
                                                         _mm512_mul_pd(im, _mm512_loadu_pd(s + 8 * l))));
        }
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) _mm512_storeu_pd(out + t + 8 * l, a[l]);
    }
    return t;
}

QNW_TARGET_AVX512 void InverseAvx512(const double* cosines, const double* sines, const float* quotient,
                                     std::size_t n, double* out) {
    std::size_t t = InverseBlocks8<1>(cosines, sines, quotient, n, out,
                                      InverseBlocks8<4>(cosines, sines, quotient, n, out, 0));
    // The AVX-512 path also runs the AVX2 blocks, so it relies on the processor having both sets.
    t = InverseBlocks<1>(cosines, sines, quotient, n, out, t);
    for (; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            sum += static_cast<double>(quotient[2 * k]) * cosines[k * n + t] +
                   static_cast<double>(quotient[2 * k + 1]) * sines[k * n + t];
        out[t] = sum;
    }
}
#endif

using ConvolveRunsFn = void (*)(const double*, const float*, std::size_t, double*);
using SpectrumFn = void (*)(const double*, const double*, const float*, std::size_t, double*, double*);
using InverseFn = void (*)(const double*, const double*, const float*, std::size_t, double*);

#ifdef QNW_HAVE_AVX2_BUILD
// The widest set the processor reports wins. The check has to come before the call, because a
// function built for a missing instruction set would stop the program with an illegal instruction.
#define QNW_CHOSEN(plain, avx2, avx512) (HasAvx512() ? (avx512) : HasAvx2() ? (avx2) : (plain))
#else
// Drops the two vector names from the expansion, so Direct compiles although those functions do
// not exist in this build.
#define QNW_CHOSEN(plain, avx2, avx512) (plain)
#endif

}  // namespace

// ---- profiles ----

void MakeBoxProfile(std::span<float> profile, float centre, float height, float width) {
    // Centre 8 and width 3 give firstValue 7, hence channels 7 to 9. Width 4 gives 6.5, cut to 6,
    // hence channels 6 to 9. A width of 0 is held to one channel by the max below.
    const int c = RoundToInt(centre);
    const double firstValue = c - (static_cast<double>(width) - 1.0) * 0.5;
    const long long first = static_cast<long long>(firstValue);
    // width channels, never none.
    const long long last = std::max(first, static_cast<long long>(static_cast<double>(first) + width) - 1);
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const long long ii = static_cast<long long>(i);
        // Channels of the box beyond either end of the profile are dropped, not wrapped round.
        profile[i] = ii >= first && ii <= last ? height : 0.0f;
    }
    // A flat top has no single peak, and PeakIndex would settle on its left edge. Raising the
    // middle channel by one part in ten thousand gives the centring a definite channel: 8 for the
    // box 7 to 9, and 7 for the box 6 to 9.
    const long long middle = (first + last) / 2;
    // The middle may lie outside the profile when the centre is near or past an end.
    if (middle >= 0 && middle < static_cast<long long>(profile.size()))
        profile[static_cast<std::size_t>(middle)] *= 1.0001f;
}

void MakeGaussProfile(std::span<float> profile, float centre, float height, float fwhm) {
    MakeShapedProfile(profile, centre, height,
                      [fwhm](float x, float x0) { return GaussProfile(x, x0, fwhm); });
}

void MakeLorentzProfile(std::span<float> profile, float centre, float height, float fwhm) {
    MakeShapedProfile(profile, centre, height,
                      [fwhm](float x, float x0) { return LorentzProfile(x, x0, fwhm); });
}

// This is the same n / 2 that ProfileInLagOrder takes as lag 0 when it does not centre on the
// peak, so the two must change together. Both n = 8 and n = 9 give 4.
float ProfileCentre(int n) {
    // On a channel, the one the centring of a profile makes lag 0: a profile between two
    // channels would move every result by half a channel.
    return static_cast<float>(n / 2);
}

// Returns n itself when it is a power of two, 1 for n <= 1, and 512 for 300. Above 2^30 the next
// power does not fit an int and the answer is 0, which callers must test before using it as a
// size; EnhanceImage reports it as a lack of memory.
int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) {
        if (p > INT_MAX / 2) return 0;
        p *= 2;
    }
    return p;
}

// Turns the two exceptions a too large size can raise into false, so the kit can answer with a
// code. On success the old contents are gone and the vector holds size zeros.
bool AllocVector(std::vector<float>& vector, std::size_t size) {
    try {
        vector.assign(size, 0.0f);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// ---- preparation ----

int PeakIndex(std::span<const float> values) {
    int m = 0;
    float best = kPeakSearchStart;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The strict comparison keeps the first of equal peaks and passes over NaN. With nothing
        // above the starting value, or no samples, the answer is 0, so an empty span must be
        // handled by the caller before indexing.
        if (values[i] > best) {
            best = values[i];
            m = static_cast<int>(i);
        }
    }
    return m;
}

// Shows the periodic signal through a window of another length, with values[zero] landing on the
// window's middle. For 8 values, a window of 12 and zero = 3, off is 2 and h is 4, so out[6] is
// values[3]. A longer window repeats samples at its ends and a shorter one cuts them.
void PeriodicView(std::span<const float> values, int zero, std::span<float> out) {
    const std::size_t n = values.size();
    // Index cannot wrap on a length of 0; out is left as it was.
    if (n == 0) return;
    const long long off = (static_cast<long long>(out.size()) - static_cast<long long>(n)) / 2;
    const long long h = static_cast<long long>(n / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = values[Index(static_cast<long long>(i) - off + zero - h, n)];
}

// With both spans of the same length n, the peak ends on channel n / 2 and the rest turns round
// with it.
void CentreSignalOnPeak(std::span<const float> signal, std::span<float> out) {
    PeriodicView(signal, PeakIndex(signal), out);
}

// Starts at the middle and runs downwards, so the order is mirrored: 5 samples come out as 2, 1,
// 0, 4, 3. ProfileInLagOrder runs upwards instead, and the two differ for an asymmetric profile.
// out must be separate from centred.
void ToWrapAroundOrder(std::span<const float> centred, std::span<float> out) {
    const std::size_t n = centred.size();
    if (n == 0) return;
    const std::size_t q = n % 2 == 0 ? n / 2 : (n - 1) / 2;
    for (std::size_t k = 0; k < n; ++k) out[k] = centred[Index(static_cast<long long>(q) - static_cast<long long>(k), n)];
}

// ---- transforms ----

void ComplexFft(std::span<float> data, int sign) {
    // Works in place on nn interleaved pairs. nn must be a power of two, which is left to the
    // caller, and neither direction is scaled: a forward and a backward pass together multiply the
    // data by nn.
    const std::size_t nn = data.size() / 2;
    // Bit-reversed order.
    for (std::size_t i = 0, j = 0; i < nn; ++i) {
        // Each pair is met twice, once from either side; swapping for i < j alone keeps the second
        // meeting from undoing the first.
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        // Adds 1 to j with the carry running from the top bit down, which counts in bit-reversed
        // order: 0, 4, 2, 6, 1, 5, 3, 7 for nn = 8. After the last i all bits are set, and bit > 0
        // ends the loop.
        std::size_t bit = nn >> 1;
        while (bit > 0 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    // Butterflies of spans 2, 4, .. nn, the twiddle advanced by a rotation each step.
    for (std::size_t half = 1; half < nn; half *= 2) {
        const double theta = sign * std::numbers::pi / static_cast<double>(half);
        // cos(theta) - 1 is computed as -2 sin^2(theta / 2). For the small angles of long spans,
        // subtracting 1 from a cosine close to 1 would lose most of its digits.
        const double s = std::sin(0.5 * theta);
        const Complex step{-2.0 * s * s, std::sin(theta)};  // exp(i theta) - 1
        Complex w{1.0, 0.0};
        for (std::size_t m = 0; m < half; ++m) {
            for (std::size_t i = m; i < nn; i += 2 * half) {
                const std::size_t j = i + half;
                const Complex t = Mul(w, At(data, j));
                const Complex a = At(data, i);
                // t and a are copies taken before either store, so both halves of the butterfly
                // use the old values.
                Put(data, j, Sub(a, t));
                Put(data, i, Add(a, t));
            }
            // w * exp(i theta) written as w + w * step, which adds a small correction instead of
            // multiplying by a number close to 1.
            w = Add(w, Mul(w, step));
        }
    }
}

// Gets two real spectra out of one complex transform by sending data1 in the real parts and data2
// in the imaginary ones. Both inputs need n samples, n a power of two, and both outputs room for
// 2n floats.
void TwoRealFft(std::span<const float> data1, std::span<const float> data2,
                std::span<float> spectrum1, std::span<float> spectrum2) {
    const std::size_t n = data1.size();
    for (std::size_t j = 0; j < n; ++j) {
        spectrum1[2 * j] = data1[j];
        spectrum1[2 * j + 1] = data2[j];
    }
    ComplexFft(spectrum1.first(2 * n), 1);
    // Z = F1 + i F2 with F1 and F2 hermitian: F1(k) = (Z(k) + conj Z(n-k)) / 2,
    // F2(k) = (Z(k) - conj Z(n-k)) / 2i.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // The modulo sends k = 0 to itself. Frequency n / 2 is its own mirror as well, so the loop
        // can stop there and still fill all n frequencies.
        const std::size_t mk = (n - k) % n;
        const Complex a = At(spectrum1, k), b = Conj(At(spectrum1, mk));
        const Complex f1 = Scale(Add(a, b), 0.5);
        const Complex d = Scale(Sub(a, b), 0.5);
        // Division by i: (re + i im) / i = im - i re.
        const Complex f2{d.im, -d.re};
        Put(spectrum1, k, f1);
        Put(spectrum2, k, f2);
        // Where mk equals k this overwrites the value just stored, harmlessly, since f1 and f2 are
        // real at those two frequencies.
        Put(spectrum1, mk, Conj(f1));
        Put(spectrum2, mk, Conj(f2));
    }
}

// Transforms n real samples in place as n / 2 complex ones; n must be a power of two. Frequencies
// 0 and n / 2 are both real and share the first pair, data[0] and data[1]. The way back returns n
// / 2 times the samples, which ConvolveFft divides out.
void RealFft(std::span<float> data, int sign) {
    const std::size_t n = data.size();
    if (n < 2) return;
    const std::size_t h = n / 2;
    if (sign == 1) {
        ComplexFft(data, 1);
        // z(m) = x(2m) + i x(2m+1): even part E = (Z(k) + conj Z(h-k)) / 2, odd part
        // O = (Z(k) - conj Z(h-k)) / 2i, F(k) = E + w(k) O and F(h-k) = conj(E - w(k) O).
        const Complex z0 = At(data, 0);
        // Frequencies k and h - k are rebuilt together because each needs both old values. The
        // middle one, its own partner, is stored once. For n = 2 the loop does not run and the two
        // lines below give x0 + x1 and x0 - x1.
        for (std::size_t k = 1; k <= h / 2; ++k) {
            const Complex a = At(data, k), b = Conj(At(data, h - k));
            const Complex e = Scale(Add(a, b), 0.5);
            const Complex d = Scale(Sub(a, b), 0.5);
            const Complex o{d.im, -d.re};
            const Complex wo = Mul(Twiddle(k, n, 1), o);
            Put(data, k, Add(e, wo));
            if (h - k != k) Put(data, h - k, Conj(Sub(e, wo)));
        }
        data[0] = static_cast<float>(z0.re + z0.im);
        data[1] = static_cast<float>(z0.re - z0.im);
        return;
    }
    // The way back: E = (F(k) + conj F(h-k)) / 2, O = (F(k) - conj F(h-k)) conj(w(k)) / 2,
    // Z = E + i O, then the inverse complex transform gives h times the samples.
    const double f0 = data[0], fh = data[1];
    // Starts at 1 because the first pair holds two separate real values and not a complex one; it
    // is dealt with after the loop.
    for (std::size_t k = 1; k <= h / 2; ++k) {
        const Complex a = At(data, k), b = Conj(At(data, h - k));
        const Complex e = Scale(Add(a, b), 0.5);
        const Complex o = Mul(Scale(Sub(a, b), 0.5), Conj(Twiddle(k, n, 1)));
        Put(data, k, Add(e, TimesI(o)));
        if (h - k != k) Put(data, h - k, Add(Conj(e), TimesI(Conj(o))));
    }
    // The case k = 0 of the same formulas: E is half the sum of the two real values, O half their
    // difference.
    Put(data, 0, Complex{(f0 + fh) * 0.5, (f0 - fh) * 0.5});
    ComplexFft(data, -1);
}

// ---- convolution ----

int ConvolveFft(std::span<const float> signal, std::span<const float> response, int sign,
                std::span<float> answer, KitAllocator allocate) {
    // A wrong length is a mistake in the calling code and throws; what depends on the data or the
    // memory comes back as a code. answer needs 2n floats although n are results, since it holds
    // the response's full spectrum on the way.
    const std::size_t n = signal.size();
    if (n == 0 || !IsPowerOfTwo(n) || response.size() != n || answer.size() < 2 * n)
        throw std::invalid_argument("ConvolveFft: lengths");
    if (sign != 1 && sign != -1) return kFftBadSign;
    // FftConvolveProfile sends a length of 1 to the direct sums, so this branch serves direct
    // callers.
    if (n == 1) {
        // No transform: a product or a quotient.
        if (sign == 1) {
            answer[0] = signal[0] * response[0];
            return kFftOk;
        }
        return response[0] == 0.0f ? kFftZeroInSpectrum : kFftTooShort;
    }
    std::vector<float> work;
    if (!allocate(work, 2 * n)) return kFftNoMemory;
    const ZeroTest zero(response);
    // One transform gives both spectra: the signal's in work, the response's in answer. The loop
    // below then replaces the response by the product or quotient, one frequency at a time.
    TwoRealFft(signal, response, work, answer);
    const double half = static_cast<double>(n / 2);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const Complex s = At(work, k), r = At(answer, k);
        if (sign == 1) {
            // The factor n / 2 that RealFft leaves on its way back is divided out here in advance.
            Put(answer, k, Scale(Mul(s, r), 1.0 / half));
        } else {
            const double power = r.re * r.re + r.im * r.im;
            // answer is then part response, part quotient, and holds no result; callers in this
            // kit clear their output on this code.
            if (zero.IsZero(power)) return kFftZeroInSpectrum;
            Put(answer, k, Scale(Mul(s, Conj(r)), 1.0 / (power * half)));
        }
    }
    // Frequency n / 2 has its real part at index n. The slot it moves to held the imaginary part
    // of frequency 0, which is 0 for real input.
    answer[1] = answer[n];  // the real value at frequency n/2, where the packing keeps it
    RealFft(answer.first(n), -1);
    return kFftOk;
}

std::vector<float> ProfileInLagOrder(std::span<const float> profile, ProfileCentring centring) {
    const std::size_t n = profile.size();
    std::vector<float> lag(n, 0.0f);
    if (n == 0) return lag;
    // The sample that becomes lag 0. With 5 samples and the peak on 3, the order is 3, 4, 0, 1, 2.
    const long long zero = centring == ProfileCentring::kOnPeak ? PeakIndex(profile)
                                                                : static_cast<long long>(n / 2);
    double sum = 0.0;
    for (float v : profile) sum += v;
    // Weights summing to 1 keep the level of a constant signal. A sum of 0 or one that is not
    // finite cannot be scaled to 1, and the profile then goes in as it is.
    const double scale = sum != 0.0 && std::isfinite(sum) ? 1.0 / sum : 1.0;
    for (std::size_t k = 0; k < n; ++k)
        lag[k] = static_cast<float>(profile[Index(zero + static_cast<long long>(k), n)] * scale);
    return lag;
}

int FftConvolveProfile(std::span<const float> signal, std::span<const float> profile,
                    std::span<float> out, int sign, ProfileCentring centring,
                    KitAllocator allocate) {
    const std::size_t n = signal.size();
    if (profile.size() != n || out.size() < n) throw std::invalid_argument("FftConvolveProfile: lengths");
    int code = kFftOk;
    if (sign != 1 && sign != -1) {
        code = kFftBadSign;
    } else if (n > 0) {
        std::vector<float> lag;
        // Asking the allocator first turns a refusal into a code; the vector it filled is replaced
        // just below.
        if (!allocate(lag, n)) {
            code = kFftNoMemory;
        } else {
            lag = ProfileInLagOrder(profile, centring);
            if (n >= 2 && IsPowerOfTwo(n)) {
                std::vector<float> answer;
                code = allocate(answer, 2 * n) ? ConvolveFft(signal, lag, sign, answer, allocate)
                                               : kFftNoMemory;
                // The first n floats are the result; the upper half of answer is left over from
                // the transform.
                if (code == kFftOk) std::copy(answer.begin(), answer.begin() + static_cast<long>(n), out.begin());
            } else {
                code = DirectConvolve(signal, lag, sign, out, allocate);
            }
        }
    }
    // No caller sees a half-made spectrum: on any code but kFftOk the first n values are 0, and
    // values of out beyond n are not touched.
    if (code != kFftOk) std::fill(out.begin(), out.begin() + static_cast<long>(n), 0.0f);
    return code;
}

}  // namespace qnw

namespace qnw {

// Does once what does not depend on the signal. A failure is kept in code_ and reported by each
// later Apply, so a caller that prepares one profile for a whole cube finds out at its first
// spectrum.
PreparedProfile::PreparedProfile(std::span<const float> profile, int sign, ProfileCentring centring,
                                 KitAllocator allocate)
    : n_(profile.size()), sign_(sign), allocate_(allocate) {
    // The checks and allocations of FftConvolveProfile and DirectConvolve, in their order.
    if (sign != 1 && sign != -1) {
        code_ = kFftBadSign;
        return;
    }
    const std::size_t n = n_;
    if (n == 0) return;
    if (!allocate(lag_, n)) {
        code_ = kFftNoMemory;
        return;
    }
    lag_ = ProfileInLagOrder(profile, centring);
    // The same test as in FftConvolveProfile; the two must agree, or a prepared profile would take
    // another path than a single call and differ in its last bits.
    direct_ = !(n >= 2 && IsPowerOfTwo(n));
    if (!direct_) {
        if (!allocate(answer_, 2 * n)) code_ = kFftNoMemory;
        return;
    }
    try {
        // Room for the larger of two uses: a convolution keeps the doubled signal in the first 2n
        // values and the sums in the last n, while a deconvolution needs 2n for the real and
        // imaginary parts.
        work_.assign(3 * n, 0.0);
        if (sign == 1) return;
        if (!allocate(cosines_, n) || !allocate(sines_, n) || !allocate(quotient_, 2 * n)) {
            code_ = kFftNoMemory;
            return;
        }
        for (std::size_t j = 0; j < n; ++j) {
            const Complex w = Twiddle(j, n, 1);
            // Rounded to float as DirectConvolve rounds them, although the tables are double; the
            // full precision would change the results.
            cosines_[j] = static_cast<float>(w.re);
            sines_[j] = static_cast<float>(w.im);
        }
        // The profile's spectrum, as DirectConvolve finds it for every spectrum.
        const ZeroTest zero(lag_);
        conjRe_.assign(n, 0.0);
        conjIm_.assign(n, 0.0);
        inverse_.assign(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            Complex r{0.0, 0.0};
            for (std::size_t j = 0, a = 0; j < n; ++j) {
                r = Add(r, Scale(Complex{cosines_[a], sines_[a]}, lag_[j]));
                a += k;
                if (a >= n) a -= n;
            }
            const double power = r.re * r.re + r.im * r.im;
            if (zero.IsZero(power)) {
                code_ = kFftZeroInSpectrum;
                return;
            }
            const Complex c = Conj(r);
            // Conjugate and inverse power are kept apart, not multiplied together, because
            // DirectConvolve multiplies by the conjugate first and scales afterwards.
            conjRe_[k] = c.re;
            conjIm_[k] = c.im;
            inverse_[k] = 1.0 / power;
        }
        // At the limit of 256 each table holds 65536 doubles, 512 KiB. Beyond it the tables stay
        // empty, and that emptiness is what tells Direct to step through the n angles instead.
        if (n <= kTableLength) {
            cosTable_.assign(n * n, 0.0);
            sinTable_.assign(n * n, 0.0);
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0, a = 0; k < n; ++k) {  // a = (j * k) % n
                    cosTable_[j * n + k] = cosines_[a];
                    sinTable_[j * n + k] = sines_[a];
                    a += j;
                    if (a >= n) a -= n;
                }
        }
    } catch (const std::bad_alloc&) {
        code_ = kFftNoMemory;
    }
}

// Gives the codes and values of FftConvolveProfile for the stored profile. It writes to the
// object's own buffers, so one PreparedProfile must not serve two threads at the same time.
int PreparedProfile::Apply(std::span<const float> signal, std::span<float> out) {
    const std::size_t n = n_;
    if (signal.size() != n || out.size() < n) throw std::invalid_argument("PreparedProfile: lengths");
    int code = code_;
    if (code == kFftOk && n > 0) {
        if (direct_) {
            code = Direct(signal, out);
        } else {
            std::fill(answer_.begin(), answer_.end(), 0.0f);
            // This path still transforms the weights along with each signal; what the preparation
            // spares it is the reordering and the answer buffer.
            code = ConvolveFft(signal, lag_, sign_, answer_, allocate_);
            if (code == kFftOk) std::copy(answer_.begin(), answer_.begin() + static_cast<long>(n), out.begin());
        }
    }
    if (code != kFftOk) std::fill(out.begin(), out.begin() + static_cast<long>(n), 0.0f);
    return code;
}

int PreparedProfile::Direct(std::span<const float> signal, std::span<float> out) {
    const ConvolveRunsFn convolve = QNW_CHOSEN(ConvolveRunsPlain, ConvolveRunsAvx2, ConvolveRunsAvx512);
    const SpectrumFn spectrum = QNW_CHOSEN(SpectrumPlain, SpectrumAvx2, SpectrumAvx512);
    const InverseFn inverse = QNW_CHOSEN(InversePlain, InverseAvx2, InverseAvx512);
    const std::size_t n = n_;
    double* const sums = work_.data();
    if (sign_ == 1) {
        double* const ext = work_.data();
        // Lays the signal out twice in a row, so that reading backwards from any output needs no
        // wrap.
        for (std::size_t m = 0; m < 2 * n; ++m) ext[m] = signal[m < n ? m : m - n];
        double* const totals = ext + 2 * n;
        convolve(ext, lag_.data(), n, totals);
        for (std::size_t t = 0; t < n; ++t) out[t] = static_cast<float>(totals[t]);
        return kFftOk;
    }
    // The two halves share work_ with sums, which starts at the same address as re.
    double* const re = sums;
    double* const im = sums + n;
    if (!cosTable_.empty()) {
        spectrum(cosTable_.data(), sinTable_.data(), signal.data(), n, re, im);
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            Complex s{0.0, 0.0};
            for (std::size_t j = 0, a = 0; j < n; ++j) {  // a = (j * k) % n
                s = Add(s, Scale(Complex{cosines_[a], sines_[a]}, signal[j]));
                a += k;
                if (a >= n) a -= n;
            }
            re[k] = s.re;
            im[k] = s.im;
        }
    }
    // Must be finished before the inverse runs, since that overwrites re and im with its sums.
    // Passing through the float quotient_ also repeats the rounding of DirectConvolve.
    for (std::size_t k = 0; k < n; ++k)
        Put(quotient_, k, Scale(Mul(Complex{re[k], im[k]}, Complex{conjRe_[k], conjIm_[k]}), inverse_[k]));
    if (!cosTable_.empty()) {
        inverse(cosTable_.data(), sinTable_.data(), quotient_.data(), n, sums);
        for (std::size_t t = 0; t < n; ++t) out[t] = static_cast<float>(sums[t] / static_cast<double>(n));
        return kFftOk;
    }
    // The long-profile fallback: the angle index steps by t and wraps by one subtraction, trading
    // the speed of the tables for n stored angles instead of n * n.
    for (std::size_t t = 0; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0, a = 0; k < n; ++k) {  // a = (t * k) % n
            sum += static_cast<double>(quotient_[2 * k]) * cosines_[a] +
                   static_cast<double>(quotient_[2 * k + 1]) * sines_[a];
            a += t;
            if (a >= n) a -= n;
        }
        out[t] = static_cast<float>(sum / static_cast<double>(n));
    }
    return kFftOk;
}

}  // namespace qnw
