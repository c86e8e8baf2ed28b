#include "cubeops/fft_kit.h"

#include <climits>
#include <cmath>
#include <new>
#include <numbers>
#include <stdexcept>

#include "common/numerics.h"

namespace qnw {
namespace {

constexpr float kPeakSearchStart = -3.1e30f;

std::size_t Index(long long i, std::size_t n) {
    const long long m = static_cast<long long>(n);
    return static_cast<std::size_t>(((i % m) + m) % m);
}

bool IsPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A response's spectrum is 0 where its amplitude is below 1e-4 of the largest it could
// have, the sum of the samples' magnitudes: rounding, and the one-part-in-ten-thousand
// peak a built box gets to be centred on, leave no more than that of a true 0. Dividing
// by such a remainder would multiply the noise by ten thousand and more and still succeed;
// a Gaussian of 3 channels still passes everywhere (3e-4 at the highest frequency).
struct ZeroTest {
    double floor;
    explicit ZeroTest(std::span<const float> response) {
        double sum = 0.0;
        for (float v : response) sum += std::fabs(static_cast<double>(v));
        floor = 1e-4 * sum;
    }
    bool IsZero(double power) const {
        return static_cast<float>(power) == 0.0f || power <= floor * floor;
    }
};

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
Complex Twiddle(std::size_t k, std::size_t n, int sign) {
    const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return {std::cos(angle), std::sin(angle)};
}

// Circular convolution or deconvolution over any length through direct sums: spectra
// of a transform of the spectrum's own length.
int DirectConvolve(std::span<const float> signal, std::span<const float> lag, int sign,
                   std::span<float> out, KitAllocator allocate) {
    const std::size_t n = signal.size();
    if (sign == 1) {
        // The same sums in the same order; the index steps down through the signal with
        // its wrap made by a compare, not a division (this runs for every spectrum of a cube).
        for (std::size_t t = 0; t < n; ++t) {
            double sum = 0.0;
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
    if (!allocate(cosines, n) || !allocate(sines, n) || !allocate(quotient, 2 * n)) return kFftNoMemory;
    for (std::size_t j = 0; j < n; ++j) {
        const Complex w = Twiddle(j, n, 1);
        cosines[j] = static_cast<float>(w.re);
        sines[j] = static_cast<float>(w.im);
    }
    const ZeroTest zero(lag);
    for (std::size_t k = 0; k < n; ++k) {
        Complex s{0.0, 0.0}, r{0.0, 0.0};
        for (std::size_t j = 0, a = 0; j < n; ++j) {  // a = (j * k) % n
            s = Add(s, Scale(Complex{cosines[a], sines[a]}, signal[j]));
            r = Add(r, Scale(Complex{cosines[a], sines[a]}, lag[j]));
            a += k;
            if (a >= n) a -= n;
        }
        const double power = r.re * r.re + r.im * r.im;
        if (zero.IsZero(power)) return kFftZeroInSpectrum;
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
        out[t] = static_cast<float>(sum / static_cast<double>(n));
    }
    return kFftOk;
}

}  // namespace

// ---- profiles ----

void MakeBoxProfile(std::span<float> profile, float centre, float height, float width) {
    const int c = RoundToInt(centre);
    const double firstValue = c - (static_cast<double>(width) - 1.0) * 0.5;
    const long long first = static_cast<long long>(firstValue);
    // width channels, never none.
    const long long last = std::max(first, static_cast<long long>(static_cast<double>(first) + width) - 1);
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const long long ii = static_cast<long long>(i);
        profile[i] = ii >= first && ii <= last ? height : 0.0f;
    }
    const long long middle = (first + last) / 2;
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

float ProfileCentre(int n) {
    // On a channel, the one the centring of a profile makes lag 0: a profile between two
    // channels would move every result by half a channel.
    return static_cast<float>(n / 2);
}

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) {
        if (p > INT_MAX / 2) return 0;
        p *= 2;
    }
    return p;
}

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
        if (values[i] > best) {
            best = values[i];
            m = static_cast<int>(i);
        }
    }
    return m;
}

void PeriodicView(std::span<const float> values, int zero, std::span<float> out) {
    const std::size_t n = values.size();
    if (n == 0) return;
    const long long off = (static_cast<long long>(out.size()) - static_cast<long long>(n)) / 2;
    const long long h = static_cast<long long>(n / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = values[Index(static_cast<long long>(i) - off + zero - h, n)];
}

void CentreSignalOnPeak(std::span<const float> signal, std::span<float> out) {
    PeriodicView(signal, PeakIndex(signal), out);
}

void ToWrapAroundOrder(std::span<const float> centred, std::span<float> out) {
    const std::size_t n = centred.size();
    if (n == 0) return;
    const std::size_t q = n % 2 == 0 ? n / 2 : (n - 1) / 2;
    for (std::size_t k = 0; k < n; ++k) out[k] = centred[Index(static_cast<long long>(q) - static_cast<long long>(k), n)];
}

// ---- transforms ----

void ComplexFft(std::span<float> data, int sign) {
    const std::size_t nn = data.size() / 2;
    // Bit-reversed order.
    for (std::size_t i = 0, j = 0; i < nn; ++i) {
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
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
        const double s = std::sin(0.5 * theta);
        const Complex step{-2.0 * s * s, std::sin(theta)};  // exp(i theta) - 1
        Complex w{1.0, 0.0};
        for (std::size_t m = 0; m < half; ++m) {
            for (std::size_t i = m; i < nn; i += 2 * half) {
                const std::size_t j = i + half;
                const Complex t = Mul(w, At(data, j));
                const Complex a = At(data, i);
                Put(data, j, Sub(a, t));
                Put(data, i, Add(a, t));
            }
            w = Add(w, Mul(w, step));
        }
    }
}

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
        const std::size_t mk = (n - k) % n;
        const Complex a = At(spectrum1, k), b = Conj(At(spectrum1, mk));
        const Complex f1 = Scale(Add(a, b), 0.5);
        const Complex d = Scale(Sub(a, b), 0.5);
        const Complex f2{d.im, -d.re};
        Put(spectrum1, k, f1);
        Put(spectrum2, k, f2);
        Put(spectrum1, mk, Conj(f1));
        Put(spectrum2, mk, Conj(f2));
    }
}

void RealFft(std::span<float> data, int sign) {
    const std::size_t n = data.size();
    if (n < 2) return;
    const std::size_t h = n / 2;
    if (sign == 1) {
        ComplexFft(data, 1);
        // z(m) = x(2m) + i x(2m+1): even part E = (Z(k) + conj Z(h-k)) / 2, odd part
        // O = (Z(k) - conj Z(h-k)) / 2i, F(k) = E + w(k) O and F(h-k) = conj(E - w(k) O).
        const Complex z0 = At(data, 0);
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
    for (std::size_t k = 1; k <= h / 2; ++k) {
        const Complex a = At(data, k), b = Conj(At(data, h - k));
        const Complex e = Scale(Add(a, b), 0.5);
        const Complex o = Mul(Scale(Sub(a, b), 0.5), Conj(Twiddle(k, n, 1)));
        Put(data, k, Add(e, TimesI(o)));
        if (h - k != k) Put(data, h - k, Add(Conj(e), TimesI(Conj(o))));
    }
    Put(data, 0, Complex{(f0 + fh) * 0.5, (f0 - fh) * 0.5});
    ComplexFft(data, -1);
}

// ---- convolution ----

int ConvolveFft(std::span<const float> signal, std::span<const float> response, int sign,
                std::span<float> answer, KitAllocator allocate) {
    const std::size_t n = signal.size();
    if (n == 0 || !IsPowerOfTwo(n) || response.size() != n || answer.size() < 2 * n)
        throw std::invalid_argument("ConvolveFft: lengths");
    if (sign != 1 && sign != -1) return kFftBadSign;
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
    TwoRealFft(signal, response, work, answer);
    const double half = static_cast<double>(n / 2);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const Complex s = At(work, k), r = At(answer, k);
        if (sign == 1) {
            Put(answer, k, Scale(Mul(s, r), 1.0 / half));
        } else {
            const double power = r.re * r.re + r.im * r.im;
            if (zero.IsZero(power)) return kFftZeroInSpectrum;
            Put(answer, k, Scale(Mul(s, Conj(r)), 1.0 / (power * half)));
        }
    }
    answer[1] = answer[n];  // the real value at frequency n/2, where the packing keeps it
    RealFft(answer.first(n), -1);
    return kFftOk;
}

std::vector<float> ProfileInLagOrder(std::span<const float> profile, ProfileCentring centring) {
    const std::size_t n = profile.size();
    std::vector<float> lag(n, 0.0f);
    if (n == 0) return lag;
    const long long zero = centring == ProfileCentring::kOnPeak ? PeakIndex(profile)
                                                                : static_cast<long long>(n / 2);
    double sum = 0.0;
    for (float v : profile) sum += v;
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
        if (!allocate(lag, n)) {
            code = kFftNoMemory;
        } else {
            lag = ProfileInLagOrder(profile, centring);
            if (n >= 2 && IsPowerOfTwo(n)) {
                std::vector<float> answer;
                code = allocate(answer, 2 * n) ? ConvolveFft(signal, lag, sign, answer, allocate)
                                               : kFftNoMemory;
                if (code == kFftOk) std::copy(answer.begin(), answer.begin() + static_cast<long>(n), out.begin());
            } else {
                code = DirectConvolve(signal, lag, sign, out, allocate);
            }
        }
    }
    if (code != kFftOk) std::fill(out.begin(), out.begin() + static_cast<long>(n), 0.0f);
    return code;
}

}  // namespace qnw
