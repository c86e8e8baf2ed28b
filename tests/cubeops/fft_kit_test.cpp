// The convolution kit against direct sums: the profile makers, the preparation steps,
// the three transforms and the circular (de)convolution, on odd and even lengths.
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cubeops/fft_kit.h"
#include "tests/support/vector_paths.h"

namespace qnw {
namespace {

// Every test runs once per vector build the processor can run, to the same bits.
class FftKit : public test::EveryVectorPath {};
QNW_FOR_EVERY_VECTOR_PATH(FftKit);

std::vector<float> Random(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
}

// sum_j x(j) exp(sign 2 pi i j k / n), k = 0..n-1, interleaved.
std::vector<double> DirectDft(const std::vector<float>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<double> out(2 * n, 0.0);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) {
            const double a = sign * 2.0 * std::numbers::pi * static_cast<double>(j * k) / static_cast<double>(n);
            out[2 * k] += x[j] * std::cos(a);
            out[2 * k + 1] += x[j] * std::sin(a);
        }
    return out;
}

std::vector<float> DirectCircular(const std::vector<float>& s, const std::vector<float>& r) {
    const std::size_t n = s.size();
    std::vector<float> out(n, 0.0f);
    for (std::size_t t = 0; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) sum += s[(t + n - k) % n] * r[k];
        out[t] = static_cast<float>(sum);
    }
    return out;
}

TEST_P(FftKit, NextPowerOfTwo) {
    const int cases[][2] = {{24, 32}, {32, 32}, {0, 1}, {1, 1}, {-5, 1}, {3, 4}, {1 << 30, 1 << 30}, {(1 << 30) + 1, 0}};
    for (const auto& c : cases) EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST_P(FftKit, BoxProfileFillsItsWidthWithOneHighestChannel) {
    std::vector<float> p(24);
    MakeBoxProfile(p, 11.5f, 10.0f, 5.0f);  // 11.5 rounds to 11
    for (int i = 0; i < 24; ++i) {
        const float expected = i == 11 ? 10.001f : (i >= 9 && i <= 13 ? 10.0f : 0.0f);
        EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(i)], expected) << i;
    }
    // A width below one channel still makes one; a box across the end is cut.
    MakeBoxProfile(p, 11.0f, 10.0f, 0.5f);
    EXPECT_FLOAT_EQ(p[11], 10.001f);
    EXPECT_FLOAT_EQ(p[10] + p[12], 0.0f);
    MakeBoxProfile(p, 23.0f, 10.0f, 7.0f);
    EXPECT_FLOAT_EQ(p[20], 10.0f);
    EXPECT_FLOAT_EQ(p[19], 0.0f);
}

TEST_P(FftKit, GaussAndLorentzProfilesHaveTheirHeightAndHalfWidth) {
    std::vector<float> g(11), l(11);
    MakeGaussProfile(g, 5.0f, 10.0f, 2.0f);
    MakeLorentzProfile(l, 5.0f, 10.0f, 2.0f);
    EXPECT_FLOAT_EQ(g[5], 10.0f);
    EXPECT_NEAR(g[4], 5.0f, 1e-5);
    EXPECT_NEAR(g[6], 5.0f, 1e-5);
    for (int d = -5; d <= 5; ++d)
        EXPECT_NEAR(l[static_cast<std::size_t>(5 + d)], 10.0 / (1.0 + d * d), 1e-5) << d;
    // The makers' callers centre on a channel: the middle one, n/2.
    EXPECT_EQ(ProfileCentre(24), 12.0f);
    EXPECT_EQ(ProfileCentre(23), 11.0f);
}

TEST_P(FftKit, CentreSignalOnPeakRepeatsTheSignalAroundItsMaximum) {
    std::vector<float> out(4);
    CentreSignalOnPeak(std::vector<float>{1, 5, 2}, out);
    EXPECT_EQ(out, (std::vector<float>{1, 5, 2, 1}));
    // 24 channels on 32 positions: the peak at 4 + 12, the periodic extension around it.
    std::vector<float> s(24, 0.0f), wide(32);
    s[3] = 7.0f;
    s[4] = 1.0f;
    CentreSignalOnPeak(s, wide);
    EXPECT_EQ(wide[16], 7.0f);
    EXPECT_EQ(wide[17], 1.0f);
    // All nulls: no peak, no rotation beyond the offset.
    const std::vector<float> nulls(3, -3.2e38f);
    EXPECT_EQ(PeakIndex(nulls), 0);
}

TEST_P(FftKit, WrapAroundOrderMirrorsAboutTheCentre) {
    std::vector<float> out(4), odd(5);
    ToWrapAroundOrder(std::vector<float>{1, 2, 3, 4}, out);  // centre in[2]
    EXPECT_EQ(out, (std::vector<float>{3, 2, 1, 4}));
    ToWrapAroundOrder(std::vector<float>{1, 2, 3, 4, 5}, odd);  // centre in[2]
    EXPECT_EQ(odd, (std::vector<float>{3, 2, 1, 5, 4}));
}

TEST_P(FftKit, TransformsMatchDirectSums) {
    for (std::size_t n : {1u, 2u, 4u, 8u, 16u, 64u}) {
        // Complex: real and imaginary parts as two random sequences.
        const std::vector<float> re = Random(n, 1), im = Random(n, 2);
        for (int sign : {1, -1}) {
            std::vector<float> data(2 * n);
            for (std::size_t j = 0; j < n; ++j) {
                data[2 * j] = re[j];
                data[2 * j + 1] = im[j];
            }
            ComplexFft(data, sign);
            const std::vector<double> a = DirectDft(re, sign), b = DirectDft(im, sign);
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_NEAR(data[2 * k], a[2 * k] - b[2 * k + 1], 1e-4) << n << " " << k;
                EXPECT_NEAR(data[2 * k + 1], a[2 * k + 1] + b[2 * k], 1e-4) << n << " " << k;
            }
        }
        // Two real sequences at once.
        std::vector<float> f1(2 * n), f2(2 * n);
        TwoRealFft(re, im, f1, f2);
        const std::vector<double> a = DirectDft(re, 1), b = DirectDft(im, 1);
        for (std::size_t i = 0; i < 2 * n; ++i) {
            EXPECT_NEAR(f1[i], a[i], 1e-4) << n << " " << i;
            EXPECT_NEAR(f2[i], b[i], 1e-4) << n << " " << i;
        }
        if (n < 2) continue;
        // One real sequence, packed, and back times n/2.
        std::vector<float> packed = re;
        RealFft(packed, 1);
        EXPECT_NEAR(packed[0], a[0], 1e-4);
        EXPECT_NEAR(packed[1], a[n], 1e-4);  // real value at n/2
        for (std::size_t k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(packed[2 * k], a[2 * k], 1e-4) << n << " " << k;
            EXPECT_NEAR(packed[2 * k + 1], a[2 * k + 1], 1e-4) << n << " " << k;
        }
        RealFft(packed, -1);
        for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(packed[j], re[j] * static_cast<float>(n / 2), 1e-4);
    }
}

TEST_P(FftKit, ConvolveFftIsTheCircularConvolutionAndItsInverse) {
    // An impulse at lag 0 gives the signal back both ways.
    const std::vector<float> s8 = Random(8, 3), r8 = Random(8, 4);
    std::vector<float> impulse(8, 0.0f), answer(16);
    impulse[0] = 1.0f;
    for (int sign : {1, -1}) {
        ASSERT_EQ(ConvolveFft(s8, impulse, sign, answer), kFftOk);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(answer[i], s8[i], 1e-6);
    }
    // Random signal and response: the direct circular sum, and back.
    ASSERT_EQ(ConvolveFft(s8, r8, 1, answer), kFftOk);
    const std::vector<float> direct = DirectCircular(s8, r8);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(answer[i], direct[i], 1e-5);
    std::vector<float> back(16);
    ASSERT_EQ(ConvolveFft(direct, r8, -1, back), kFftOk);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(back[i], s8[i], 1e-4);

    // Its codes.
    std::vector<float> two(4);
    EXPECT_EQ(ConvolveFft(std::vector<float>{1, 2}, std::vector<float>{1, 1}, -1, two), kFftZeroInSpectrum);
    EXPECT_EQ(ConvolveFft(s8, r8, 2, answer), kFftBadSign);
    EXPECT_EQ(ConvolveFft(s8, r8, 0, answer), kFftBadSign);
    std::vector<float> one(2);
    EXPECT_EQ(ConvolveFft(std::vector<float>{3}, std::vector<float>{2}, 1, one), kFftOk);
    EXPECT_EQ(one[0], 6.0f);
    EXPECT_EQ(ConvolveFft(std::vector<float>{3}, std::vector<float>{2}, -1, one), kFftTooShort);
    const KitAllocator failing = [](std::vector<float>&, std::size_t) { return false; };
    EXPECT_EQ(ConvolveFft(s8, r8, 1, answer, failing), kFftNoMemory);
}

// The operation on one spectrum: a profile made on the middle channel, normalised, taken
// as lag 0 at its peak, over the spectrum's own length.
TEST_P(FftKit, ConvolveProfileWorksOverTheSpectrumsOwnLength) {
    for (std::size_t n : {5u, 8u, 23u, 24u, 32u}) {
        const std::vector<float> s = Random(n, static_cast<unsigned>(n));
        std::vector<float> profile(n), out(n), back(n);
        MakeGaussProfile(profile, ProfileCentre(static_cast<int>(n)), kProfileHeight, 2.0f);
        ASSERT_EQ(FftConvolveProfile(s, profile, out, 1), kFftOk) << n;

        // Direct sum with the profile rotated to lag 0 and of unit sum.
        double sum = 0.0;
        for (float v : profile) sum += v;
        std::vector<float> lag(n);
        for (std::size_t k = 0; k < n; ++k)
            lag[k] = static_cast<float>(profile[(n / 2 + k) % n] / sum);
        const std::vector<float> direct = DirectCircular(s, lag);
        double fluxIn = 0.0, fluxOut = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i], direct[i], 1e-5) << n << " " << i;
            fluxIn += s[i];
            fluxOut += out[i];
        }
        EXPECT_NEAR(fluxOut, fluxIn, 1e-4) << n;
        ASSERT_EQ(FftConvolveProfile(out, profile, back, -1), kFftOk) << n;
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], s[i], 2e-3) << n << " " << i;
    }
}

TEST_P(FftKit, ConvolveProfileKeepsALineInPlaceForOddAndEvenLengths) {
    for (std::size_t n : {23u, 24u, 32u, 33u}) {
        std::vector<float> line(n, 0.0f), profile(n), out(n);
        line[7] = 1.0f;
        MakeGaussProfile(profile, ProfileCentre(static_cast<int>(n)), kProfileHeight, 3.0f);
        ASSERT_EQ(FftConvolveProfile(line, profile, out, 1), kFftOk);
        EXPECT_EQ(PeakIndex(out), 7) << n;
        EXPECT_NEAR(out[6], out[8], 1e-6) << n;
        // Lag 0 taken where the centring would put the peak: the same profile, the same
        // result; a profile shifted off the middle then moves the result.
        std::vector<float> asGiven(n);
        ASSERT_EQ(FftConvolveProfile(line, profile, asGiven, 1, ProfileCentring::kAsGiven), kFftOk);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(asGiven[i], out[i], 1e-6);
        MakeGaussProfile(profile, ProfileCentre(static_cast<int>(n)) + 2.0f, kProfileHeight, 3.0f);
        ASSERT_EQ(FftConvolveProfile(line, profile, asGiven, 1, ProfileCentring::kAsGiven), kFftOk);
        EXPECT_EQ(PeakIndex(asGiven), 9) << n;
    }
}

TEST_P(FftKit, ConvolveProfileRefusals) {
    const KitAllocator failing = [](std::vector<float>&, std::size_t) { return false; };
    struct Case {
        std::vector<float> signal, profile;
        int sign;
        KitAllocator allocate;
        int code;
    };
    const Case cases[] = {
        {{1, 2}, {1, 1}, -1, AllocVector, kFftZeroInSpectrum},           // FFT path
        {{1, 2, 3}, {1, 1, 1}, -1, AllocVector, kFftZeroInSpectrum},     // direct path
        {{1, 2, 3}, {0, 0, 0}, -1, AllocVector, kFftZeroInSpectrum},
        {{1, 2, 3}, {0, 1, 0}, 3, AllocVector, kFftBadSign},
        {{1, 2, 3, 4}, {0, 1, 0, 0}, 1, failing, kFftNoMemory},
        {{1, 2, 3}, {0, 1, 0}, -1, failing, kFftNoMemory},
    };
    for (const Case& c : cases) {
        std::vector<float> out(c.signal.size(), 9.0f);
        EXPECT_EQ(FftConvolveProfile(c.signal, c.profile, out, c.sign, ProfileCentring::kOnPeak, c.allocate), c.code);
        for (float v : out) EXPECT_EQ(v, 0.0f);
        // A profile made ready once refuses every spectrum the same way.
        PreparedProfile prepared(c.profile, c.sign, ProfileCentring::kOnPeak, c.allocate);
        for (int twice = 0; twice < 2; ++twice) {
            std::fill(out.begin(), out.end(), 9.0f);
            EXPECT_EQ(prepared.Apply(c.signal, out), c.code);
            for (float v : out) EXPECT_EQ(v, 0.0f);
        }
    }
    // A comb on every other channel: its spectrum is 0 but at two frequencies, and what
    // rounding leaves there must not be divided by.
    for (std::size_t n : {24u, 32u}) {
        std::vector<float> comb(n), s = Random(n, 9), o(n);
        for (std::size_t i = 0; i < n; ++i) comb[i] = i % 2 == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(FftConvolveProfile(s, comb, o, -1), kFftZeroInSpectrum) << n;
    }
    // One channel: a product or a quotient.
    std::vector<float> out(1);
    EXPECT_EQ(FftConvolveProfile(std::vector<float>{6}, std::vector<float>{4}, out, -1), kFftOk);
    EXPECT_FLOAT_EQ(out[0], 6.0f);
}

// The profile made ready once gives every spectrum the very bits of the one-spectrum
// operation: lengths on either side of the vector steps, powers of two (the FFT) and
// lengths past the direct transform's tables, both signs and both centrings.
TEST_P(FftKit, PreparedProfileGivesTheBitsOfTheOneSpectrumOperation) {
    for (std::size_t n : {1u, 2u, 3u, 5u, 7u, 8u, 11u, 12u, 13u, 24u, 48u, 64u, 100u, 257u, 300u}) {
        std::vector<float> profile(n);
        MakeGaussProfile(profile, ProfileCentre(static_cast<int>(n)) + 0.3f, kProfileHeight, 2.5f);
        if (n < 4) profile = std::vector<float>(n, 1.0f), profile[0] = 3.0f;
        for (int sign : {1, -1})
            for (ProfileCentring centring : {ProfileCentring::kOnPeak, ProfileCentring::kAsGiven}) {
                PreparedProfile prepared(profile, sign, centring);
                for (unsigned seed = 0; seed < 3; ++seed) {
                    std::vector<float> signal = Random(n, seed + 20);
                    if (seed == 2) signal[n / 2] = 3.0e37f;  // a value far above the others
                    std::vector<float> want(n, 1.0f), got(n, 2.0f);
                    const int code = FftConvolveProfile(signal, profile, want, sign, centring);
                    ASSERT_EQ(prepared.Apply(signal, got), code) << n << " " << sign;
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                            << "n " << n << " sign " << sign << " channel " << i;
                }
            }
    }
}

}  // namespace
}  // namespace qnw
