#pragma once
// What the end-to-end tests need of X: a private Xvfb, screen grabs (xwd) read into
// RGB pixels, and clicks (xdotool), all through the programs Debian ships.

#include "tools/xvfb-display/XvfbServer.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A grab: 0x00RRGGBB per pixel, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    static int R(uint32_t p) { return (p >> 16) & 0xFF; }
    static int G(uint32_t p) { return (p >> 8) & 0xFF; }
    static int B(uint32_t p) { return p & 0xFF; }
};

// Reads an X window dump (XWD version 7, ZPixmap, 24 or 32 bits per pixel, as Xvfb's
// xwd writes it). false on anything else.
bool ReadXwd(const std::string& bytes, Image* image);

// Whether a program is on PATH.
bool HavePath(const char* program);

// Runs argv to its end; its exit code (-1 when it could not run, or was killed after 20 s
// without ending), standard output in *out.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr);

class Xvfb
{
public:
    // A display free on the whole machine, of the given size; false when none came up.
    bool Start(int width, int height);
    void Stop();
    const std::string& Display() const { return m_server.Display(); } // ":N"

    // The root window, or an empty image when xwd failed.
    Image Grab() const;
    // The X id of the visible top-level window with this exact name, "" when none.
    std::string FindWindow(const std::string& name) const;
    // How many visible windows the process has (its main window, an open menu, ...).
    int CountWindows(pid_t pid) const;
    // Moves the pointer to (x, y) of the window and clicks a button (1 left, 3 right).
    bool Click(const std::string& window, int x, int y, int button = 1) const;
    bool Keys(const std::vector<std::string>& keys) const;

private:
    xvfb::XvfbServer m_server;
};

} // namespace e2e
