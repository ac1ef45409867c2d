#pragma once

// Processors this process may run on (its CPU affinity, as `taskset` or a container limits it),
// at least 1. Every pool sizes itself by this, never by the processors the machine has.
int LUsableProcessorCount();
