// The song and file sizes the benchmarks that scale with the song run at,
// from a thousand to ten million notes or events:
//   BENCHMARK(BM_Something)->Apply(song_sizes)
#pragma once

#include <benchmark/benchmark.h>

inline void song_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(10000000);
}
