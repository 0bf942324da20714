#pragma once
// What both start-up probes measure, in the same way: the page's first paint after its load, the
// median round-trip of 1,000 sequential invoke("get_version") calls made by the page's own bridge
// script, and the peak resident memory of the process and of its web-engine helpers. Each probe
// prints one JSON line for the benchmark driver.
#include <dirent.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace vrix::bench {

// CLOCK_MONOTONIC is shared by every process of the machine, so the driver can subtract its own
// spawn time from the probe's paint time.
inline long long monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Waits, frame by frame, until the page shell has rendered its screen into the root (it renders once
// its language has loaded), then two more frames: the first frame with the screen has been painted.
// Its answer is the painted window's size in points, [width, height].
inline constexpr const char* kFirstPaint =
    "const frame = () => new Promise(r => requestAnimationFrame(r));"
    "for (let i = 0; i < 600 && !document.getElementById('root')?.childElementCount; i++) await frame();"
    "await frame(); await frame(); return [innerWidth, innerHeight];";

// The same first paint, answered as [the wall-clock instant of that frame (Date.now(), whole
// milliseconds), the window's width, its height in points], for measurements that start in another
// page or process.
inline constexpr const char* kFirstPaintWallClock =
    "const frame = () => new Promise(r => requestAnimationFrame(r));"
    "for (let i = 0; i < 600 && !document.getElementById('root')?.childElementCount; i++) await frame();"
    "await frame(); await frame(); return [Date.now(), innerWidth, innerHeight];";

// The median invoke round-trip over 1,000 calls, in microseconds, measured inside the page. The web
// engine's clock has about millisecond resolution, so the calls are timed in 100 runs of 10
// sequential calls and the median run is divided by 10.
inline constexpr const char* kInvokeMedian =
    "for (let i = 0; i < 400 && !window.__vrix_bridge__; i++) await new Promise(r => setTimeout(r, 10));"
    "const t = window.__vrix_bridge__.transport; const runs = [];"
    "for (let i = 0; i < 20; i++) await t.invoke('get_version', {});"
    "for (let r = 0; r < 100; r++) { const s = performance.now();"
    "  for (let i = 0; i < 10; i++) { const v = await t.invoke('get_version', {});"
    "    if (v !== '1.3.4') throw new Error('wrong answer ' + v); }"
    "  runs.push((performance.now() - s) / 10); }"
    "runs.sort((a, b) => a - b); return Math.round(((runs[49] + runs[50]) / 2) * 1000);";

inline long vm_hwm_kb(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Peak RSS of this process and the sum over its direct children (the web and network processes).
inline std::pair<long, long> peak_rss_kb() {
  long self = vm_hwm_kb("self");
  long helpers = 0;
  std::string pid = std::to_string(::getpid());
  if (DIR* tasks = opendir(("/proc/" + pid + "/task").c_str())) {
    while (dirent* t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      std::ifstream children("/proc/" + pid + "/task/" + t->d_name + "/children");
      std::string child;
      while (children >> child) helpers += vm_hwm_kb(child);
    }
    closedir(tasks);
  }
  return {self, helpers};
}

// `window` is kFirstPaint's answer, the painted window's size as a JSON array.
inline void print_result(long long paint_us, const std::string& invoke_median_us, const std::string& window) {
  auto [self, helpers] = peak_rss_kb();
  std::printf("{\"paint_at_us\":%lld,\"invoke_median_us\":%s,\"peak_rss_kb\":%ld,\"helpers_peak_rss_kb\":%ld,\"window\":%s}\n",
              paint_us, invoke_median_us.c_str(), self, helpers, window.c_str());
  std::fflush(stdout);
}

}  // namespace vrix::bench
