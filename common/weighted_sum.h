#pragma once
// Weighted sums of spectra in which nulls take no part: the core of every smoothing and
// neighbourhood body (a pixel's value is the weighted mean of the spectra about it).
//
// A body keeps one accumulator per spectrum it computes, adds each neighbour's whole
// spectrum with that neighbour's weight, and finishes:
//
//   WeightedSpectrumSum sum(lz);
//   for (each pixel) {
//       sum.Clear();
//       for (each tap) sum.Add(band.Spectrum(y + dy, x + dx), weight);
//       sum.Finish(out);                       // null where no tap had a value
//       // or sum.Finish(out, own): keep the input's value where no tap had one
//   }
//
// A value that is not usable (IsUsableValue: nulls, NaN and infinities) adds neither to
// the sum nor to the weight of its channel, so a channel's mean is over the values present. Sums and weights
// are doubles: for the few dozen taps of a kernel the mean is the one a channel-by-channel
// loop in double gives, to the last bit in all but rare roundings.
//
// The loops test no value with a branch and are built for AVX2 as well, chosen once at
// run time, so an add costs about one vector operation per 4 channels; any x86-64 runs
// the plain build.
#include <cstddef>
#include <span>
#include <vector>

namespace qnw {

// sums[k] += weight * spectrum[k] and weights[k] += weight for every channel k whose
// value is not null. The three spans have the same length.
void AccumulateSpectrum(std::span<const float> spectrum, double weight, std::span<double> sums,
                        std::span<double> weights);

// toSums[k] += weight * sums[k] and toWeights[k] += weight * weights[k]: partial sums
// carried further (a separable kernel's second pass). Spans of the same length.
void AccumulateSums(std::span<const double> sums, std::span<const double> weights, double weight,
                    std::span<double> toSums, std::span<double> toWeights);

// values[k] = sums[k] / weights[k] rounded once to a float: a mean beyond the float range
// becomes an infinity (never the largest float), which the writer makes a counted null, and
// a NaN stays NaN; kNullValue where weights[k] is 0, or fallback[k] in the second form.
void FinishSpectrum(std::span<const double> sums, std::span<const double> weights,
                    std::span<float> values);
void FinishSpectrum(std::span<const double> sums, std::span<const double> weights,
                    std::span<const float> fallback, std::span<float> values);

// The same sums and means in one pass, for a body that adds the same taps to a whole run
// of values: tap t gives inputs[t][0..n-1] with weight weights[t] (never 0). Each value's
// sums start at 0 and take the taps in their order, so the results are those of a cleared
// sum that AccumulateSpectrum / AccumulateSums tap by tap and FinishSpectrum finish, to the
// bit; the sums stay in registers and no array is cleared or read back.
//
// sums[i], sumWeights[i] := the weighted sums of the taps' values, nulls taking no part.
void SumOfTaps(std::span<const float* const> inputs, std::span<const double> weights,
               std::span<double> sums, std::span<double> sumWeights);
// values[i] := the weighted mean of the taps' values (nulls taking no part), as
// FinishSpectrum gives it with fallback[i] where no tap had a value (kNullValue without a
// fallback: an empty span).
void MeanOfTaps(std::span<const float* const> inputs, std::span<const double> weights,
                std::span<const float> fallback, std::span<float> values);
// values[i] := the mean of partial sums carried further (a separable kernel's second
// pass): tap t gives the sums and weights sums[t][i], sumWeights[t][i] with weight
// weights[t], added as AccumulateSums adds them, then finished as above.
void MeanOfSums(std::span<const double* const> sums, std::span<const double* const> sumWeights,
                std::span<const double> weights, std::span<const float> fallback,
                std::span<float> values);

// The sums and weights of one spectrum, held together.
class WeightedSpectrumSum {
public:
    explicit WeightedSpectrumSum(std::size_t channels = 0) : sums_(channels), weights_(channels) {}

    std::size_t Size() const { return sums_.size(); }
    // A new length, every channel cleared.
    void Resize(std::size_t channels) {
        sums_.assign(channels, 0.0);
        weights_.assign(channels, 0.0);
    }
    void Clear() { Resize(sums_.size()); }
    // A spectrum of Size() values; nothing for an empty span (a neighbour outside the
    // image) or a weight of 0.
    void Add(std::span<const float> spectrum, double weight) {
        if (spectrum.empty() || weight == 0.0) return;
        AccumulateSpectrum(spectrum, weight, sums_, weights_);
    }
    void Finish(std::span<float> values) const { FinishSpectrum(sums_, weights_, values); }
    void Finish(std::span<float> values, std::span<const float> fallback) const {
        FinishSpectrum(sums_, weights_, fallback, values);
    }
    std::span<const double> Sums() const { return sums_; }
    std::span<const double> Weights() const { return weights_; }

private:
    std::vector<double> sums_, weights_;
};

}  // namespace qnw
