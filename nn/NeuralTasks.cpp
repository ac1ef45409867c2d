#include "nn/NeuralTasks.h"

#include <algorithm>
#include <climits>

#include "base/threads/LParallelBands.h"

void RunNeuralTasks(uint64_t count, LNeuralTaskFunction function, void* context) {
  // The shared pool counts in int; more tasks than that go in consecutive runs.
  constexpr uint64_t kRunTasks = INT_MAX;
  for (uint64_t first = 0; first < count; first += kRunTasks) {
    const int n = static_cast<int>(std::min(kRunTasks, count - first));
    LParallelBands::Run(n, 1, 1, [&](int begin, int end) {
      function(context, first + static_cast<uint64_t>(begin), first + static_cast<uint64_t>(end));
    });
  }
}

int GetNeuralThreadCount() { return LParallelBands::GetThreadCount(); }

void SetNeuralThreadLimit(int threads) { LParallelBands::SetThreadLimit(threads); }
