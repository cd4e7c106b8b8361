// The bar: percentage of the frames of the files planned, drawn
// five times a second with a carriage return, cleared on exit.
#include "run/progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace morvik_cli {

bool ProgressBar::WouldShow(bool enabled) { return enabled && isatty(STDERR_FILENO); }

ProgressBar::ProgressBar(bool enabled, int64_t framesPlanned) : framesTotal(framesPlanned) {
    active_ = WouldShow(enabled);
    if (active_) thread_ = std::thread([this] { Run(); });
}

ProgressBar::~ProgressBar() {
    if (!active_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::fputs("\r\033[K", stderr);
}

void ProgressBar::Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void ProgressBar::Draw() {
    const int64_t total = framesTotal.load();
    const int64_t done = framesDone.load();
    const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    const int filled = static_cast<int>(share * kWidth);
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %lld/%lld frames", bar, static_cast<int>(share * 100.0),
                 static_cast<long long>(done), static_cast<long long>(total));
    if (fileCount > 1) std::fprintf(stderr, "  %d/%d files", filesDone.load(), fileCount);
    std::fflush(stderr);
}

void ProgressBar::Run() {
    // Drawn at once, then five times a second, and a last time at the end
    // so that even a short run shows where it got to.
    std::unique_lock<std::mutex> lock(mutex_);
    Draw();
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(200));
        Draw();
    }
}

}  // namespace morvik_cli
