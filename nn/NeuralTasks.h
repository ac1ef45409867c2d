// Runs the independent tasks of one layer on all cores. Tasks write disjoint parts of a layer's
// output and each computes its values in the same order whatever thread runs it, so the results
// do not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstdint>

using LNeuralTaskFunction = void (*)(void* context, uint64_t first, uint64_t end);

// Calls function for disjoint ranges covering [0, count) and returns when all are done; the
// calling thread takes its share. Called from inside a task, everything runs inline.
void RunNeuralTasks(uint64_t count, LNeuralTaskFunction function, void* context);

template <class F>
void RunNeuralTasks(uint64_t count, const F& function) {
  RunNeuralTasks(
      count,
      [](void* context, uint64_t first, uint64_t end) {
        (*static_cast<const F*>(context))(first, end);
      },
      const_cast<void*>(static_cast<const void*>(&function)));
}

// Work below which a piece is not worth waking a thread for (tens of microseconds): values
// moved or summed with one operation each.
constexpr uint64_t kMinNeuralPieceValues = uint64_t{1} << 15;

// Calls function(first, end) for disjoint ranges covering [0, count) on all cores, in pieces of
// at least minWork each (workPerItem for each of the count items); one piece runs inline.
template <class F>
void RunNeuralPieces(uint64_t count, uint64_t workPerItem, uint64_t minWork, const F& function) {
  if (count == 0) return;
  const uint64_t pieces =
      std::clamp<uint64_t>(count * workPerItem / std::max<uint64_t>(minWork, 1), 1, count);
  if (pieces <= 1) return function(uint64_t(0), count);
  RunNeuralTasks(pieces, [&](uint64_t first, uint64_t end) {
    function(first * count / pieces, end * count / pieces);
  });
}

// Threads that may work on one run, the caller included.
int GetNeuralThreadCount();
// Caps the threads of later runs (1 keeps everything on the caller); 0 lifts the cap.
void SetNeuralThreadLimit(int threads);
