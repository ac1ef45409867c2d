// The activation functions as a layer applies them: one call through its function pointer per
// output value.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/system/LActivations.h"

namespace {

void RunActivation(benchmark::State& state, LActivationFunction activation) {
  std::vector<double> values(1 << 16);
  for (size_t i = 0; i < values.size(); ++i) values[i] = (double(i % 2000) - 1000.0) / 97.0;
  std::vector<double> out(values.size());
  // Through a volatile pointer, as the layer's stored function is called.
  LActivationFunction volatile function = activation;
  for (auto _ : state) {
    for (size_t i = 0; i < values.size(); ++i) out[i] = function(nullptr, values[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}

void BM_ActivationIdentity(benchmark::State& state) { RunActivation(state, ActivationIdentity); }
void BM_ActivationReLU(benchmark::State& state) { RunActivation(state, ActivationReLU); }
void BM_ActivationReLU6(benchmark::State& state) { RunActivation(state, ActivationReLU6); }
void BM_ActivationTanh(benchmark::State& state) { RunActivation(state, ActivationTanh); }
BENCHMARK(BM_ActivationIdentity);
BENCHMARK(BM_ActivationReLU);
BENCHMARK(BM_ActivationReLU6);
BENCHMARK(BM_ActivationTanh);

}  // namespace

BENCHMARK_MAIN();
