// The X11 grab of the main display through the display backend (its kept connection and
// shared-memory segment) next to a bare XShmGetImage into a kept segment on the same server, the
// floor of any grab. Needs an X display (scripts/bench starts a 2880 x 1800 Xvfb).
#include <benchmark/benchmark.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include "displays/x11_displays.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using namespace vrix;

void BM_X11BackendGrab(benchmark::State& state) {
  platform::X11Displays displays;
  auto ids = displays.active_displays(platform::kMaxActiveDisplays);
  if (!ids || ids->empty()) {
    state.SkipWithError("no X display");
    return;
  }
  const auto id = ids->front();
  const auto bounds = displays.bounds(id);
  for (auto _ : state) {
    auto frame = displays.grab_frame(id, bounds);
    if (!frame || frame->pixels.empty()) state.SkipWithError("the grab failed");
    benchmark::DoNotOptimize(frame);
  }
  state.SetLabel(std::to_string(int(bounds.width)) + "x" + std::to_string(int(bounds.height)));
}
BENCHMARK(BM_X11BackendGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareXShmGetImage(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) {
    state.SkipWithError("no X display with shared memory");
    if (d) XCloseDisplay(d);
    return;
  }
  const int screen = DefaultScreen(d);
  const auto w = static_cast<unsigned>(DisplayWidth(d, screen)), h = static_cast<unsigned>(DisplayHeight(d, screen));
  XShmSegmentInfo info{};
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap,
                                nullptr, &info, w, h);
  info.shmid = shmget(IPC_PRIVATE, std::size_t(img->bytes_per_line) * h, IPC_CREAT | 0600);
  info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  info.readOnly = False;
  XShmAttach(d, &info);
  XSync(d, False);
  shmctl(info.shmid, IPC_RMID, nullptr);
  for (auto _ : state) {
    if (!XShmGetImage(d, RootWindow(d, screen), img, 0, 0, AllPlanes)) state.SkipWithError("XShmGetImage failed");
    benchmark::DoNotOptimize(img->data);
  }
  XShmDetach(d, &info);
  shmdt(info.shmaddr);
  img->data = nullptr;
  XDestroyImage(img);
  XCloseDisplay(d);
}
BENCHMARK(BM_BareXShmGetImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
