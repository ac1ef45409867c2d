// Runs the independent tasks of one layer on all cores. Tasks write disjoint parts of a layer's
// output and each computes its values in the same order whatever thread runs it, so the results
// do not depend on the number of threads.
#pragma once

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

// Threads that may work on one run, the caller included.
int GetNeuralThreadCount();
// Caps the threads of later runs (1 keeps everything on the caller); 0 lifts the cap.
void SetNeuralThreadLimit(int threads);
