// Wall-clock timing shared by the benchmark programs.
#pragma once

#include <chrono>

// Seconds one call of run takes.
template <typename F>
double Seconds(F&& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}
