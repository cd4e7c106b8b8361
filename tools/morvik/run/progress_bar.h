// A progress bar on stderr, redrawn by its own thread from counters the
// workers raise. Shown only when stderr is a terminal and not turned off.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace morvik_cli {

class ProgressBar {
public:
    // enabled: the user did not ask for quiet; the bar also needs a terminal.
    // framesPlanned: the total known before the first drawing.
    explicit ProgressBar(bool enabled, int64_t framesPlanned = 0);
    // Whether a bar with this wish would be drawn (stderr is a terminal).
    static bool WouldShow(bool enabled);
    ~ProgressBar();  // clears the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    std::atomic<int64_t> framesDone{0};
    std::atomic<int64_t> framesTotal{0};
    std::atomic<int32_t> filesDone{0};
    int32_t fileCount = 0;

    // Prints one line on stderr (a newline is added), under the bar's lock
    // so that the bar never cuts into it. Works with the bar off too.
    void Print(const std::string& line);
    bool Active() const { return active_; }

private:
    void Run();
    void Draw();

    bool active_ = false;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace morvik_cli
