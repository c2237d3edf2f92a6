// Key-to-pixels probe for any picture viewer on an X display: sends a key with XTEST, then
// polls the screen at a few points until the pixels change and then settle.
//
//   picsort-probe --key CODE [--count N] [--interval MS] [--settle MS] x,y [x,y ...]
//   picsort-probe --wait-change x,y [x,y ...]      waits until any point changes (30 s at most)
//
// Prints one line per key, "key I first-change-ms settled-ms" (-1: nothing changed).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Point {
    int x;
    int y;
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<unsigned long> pixelsAt(Display* display, const std::vector<Point>& points) {
    std::vector<unsigned long> pixels;
    const Window root = DefaultRootWindow(display);
    for (const Point& point : points) {
        XImage* image = XGetImage(display, root, point.x, point.y, 1, 1, AllPlanes, ZPixmap);
        pixels.push_back(image != nullptr ? XGetPixel(image, 0, 0) : 0);
        if (image != nullptr) {
            XDestroyImage(image);
        }
    }
    return pixels;
}

struct Options {
    unsigned key = 0;
    int count = 30;
    int intervalMs = 600;
    int settleMs = 150;
    bool waitChange = false;
    std::vector<Point> points;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (argument == "--key") {
            options.key = static_cast<unsigned>(next());
        } else if (argument == "--count") {
            options.count = next();
        } else if (argument == "--interval") {
            options.intervalMs = next();
        } else if (argument == "--settle") {
            options.settleMs = next();
        } else if (argument == "--wait-change") {
            options.waitChange = true;
        } else {
            Point point{};
            if (std::sscanf(argument.c_str(), "%d,%d", &point.x, &point.y) == 2) {
                options.points.push_back(point);
            }
        }
    }
    return options;
}

int waitForChange(Display* display, const std::vector<Point>& points) {
    const auto before = pixelsAt(display, points);
    const auto start = Clock::now();
    while (millisecondsSince(start) < 30000) {
        if (pixelsAt(display, points) != before) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}

// One key: the time until any point changed, and until the last change before the pixels
// stayed the same for the settle time (or the next key was due).
void measureKey(Display* display, const Options& options, int index) {
    const auto before = pixelsAt(display, options.points);
    const auto start = Clock::now();
    XTestFakeKeyEvent(display, options.key, True, CurrentTime);
    XTestFakeKeyEvent(display, options.key, False, CurrentTime);
    XFlush(display);
    double firstChange = -1;
    double lastChange = -1;
    auto current = before;
    while (millisecondsSince(start) < options.intervalMs) {
        // A short rest between looks, so that polling leaves the display server and the
        // viewer their share of the cores.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto now = pixelsAt(display, options.points);
        const double elapsed = millisecondsSince(start);
        if (now != current) {
            current = now;
            lastChange = elapsed;
            if (firstChange < 0) {
                firstChange = elapsed;
            }
        } else if (lastChange >= 0 && elapsed - lastChange > options.settleMs) {
            break;
        }
    }
    std::printf("key %d %.1f %.1f\n", index, firstChange, lastChange);
    std::fflush(stdout);
    const double rest = options.intervalMs - millisecondsSince(start);
    if (rest > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(rest));
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || options.points.empty()) {
        std::fprintf(stderr, "usage: picsort-probe --key CODE [--count N] [--interval MS] "
                             "[--settle MS] x,y ...  (needs DISPLAY)\n");
        return 2;
    }
    if (options.waitChange) {
        return waitForChange(display, options.points);
    }
    for (int index = 0; index < options.count; ++index) {
        measureKey(display, options, index);
    }
    XCloseDisplay(display);
    return 0;
}
