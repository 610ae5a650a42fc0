// Timing for the benchmark programs: a high-resolution clock and the figures
// of a set of samples. Any thread.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

// Milliseconds on the performance counter, from an arbitrary start.
inline double NowMs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The samples sorted: the middle one, the one at 90 % (index n * 9 / 10),
// the mean, the smallest and the largest. All 0 without samples.
struct Figures {
  double median = 0, p90 = 0, mean = 0, best = 0, worst = 0;
};

inline Figures Summarise(std::vector<double> samples) {
  Figures f;
  if (samples.empty()) return f;
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  f.median = samples[samples.size() / 2];
  f.p90 = samples[samples.size() * 9 / 10];
  f.mean = sum / samples.size();
  f.best = samples.front();
  f.worst = samples.back();
  return f;
}

}  // namespace bench
