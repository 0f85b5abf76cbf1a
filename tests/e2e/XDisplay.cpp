/*
 * Drives an X display by running command-line tools as child processes and turning their output
 * into values. Run is the base: it captures a tool's standard output under a time limit, and the
 * grab, window and input methods build on it. A screenshot goes from xwd through Run into ReadXwd,
 * which checks the dump and converts it to RGB pixels. The tools get their display from m_server,
 * so the server has to be started before they are used.
 */
#include "tests/e2e/XDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace e2e {

namespace {

// Reads a big-endian number, the byte order of xwd header fields; 00 00 00 07 gives 7. Unsigned
// bytes keep values above 127 from being sign-extended.
uint32_t Be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The value of one mask's bits scaled to 0..255.
int Channel(uint32_t pixel, uint32_t mask)
{
    // Without a set bit, the loop below would never find where to stop.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const uint32_t max = mask >> shift;
    // For pixel 0x123456 and mask 0xFF00, shift is 8 and max 255, giving 0x34. Narrower masks are
    // stretched: 16 under a 5-bit mask gives 16 * 255 / 31 = 131.
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// Runs in the forked child. _exit skips the exit handlers and stdio buffers copied from the
// parent, and 127 is the shell's code for a command not found.
[[noreturn]] void ExecOrDie(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

} // namespace

// Every check comes before the first write to image, so a rejected dump leaves it unchanged.
bool ReadXwd(const std::string& bytes, Image* image)
{
    constexpr size_t kHeaderFields = 25;
    if (bytes.size() < kHeaderFields * 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t h[kHeaderFields];
    for (size_t i = 0; i < kHeaderFields; ++i)
        h[i] = Be32(p + 4 * i);
    const uint32_t headerSize = h[0], version = h[1], format = h[2], width = h[4], height = h[5];
    const uint32_t byteOrder = h[7], bitsPerPixel = h[11], bytesPerLine = h[12];
    const uint32_t redMask = h[14], greenMask = h[15], blueMask = h[16], colours = h[19];
    // Accepts only version 7 dumps in ZPixmap format (2). The size limits also keep the 32-bit
    // product width * 4 at 65536 or less.
    if (version != 7 || format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0 ||
        width > 16384 || height > 16384 || bytesPerLine < width * (bitsPerPixel / 8))
        return false;
    // Pixels follow the header and a colour table of 12 bytes an entry: a 104-byte header with 256
    // colours puts them at 104 + 3072 = 3176.
    const size_t data = size_t(headerSize) + size_t(colours) * 12;
    // The offset is checked first so the subtraction cannot wrap. Dividing avoids an overflowing
    // product, and bytesPerLine is at least 3 by now.
    if (headerSize < kHeaderFields * 4 || data > bytes.size() ||
        (bytes.size() - data) / bytesPerLine < height)
        return false;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pixels.assign(size_t(width) * height, 0);
    const size_t step = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are bytesPerLine apart, which may be more than the pixels need because of padding.
        const unsigned char* row = p + data + size_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* q = row + x * step;
            uint32_t v = 0;
            // Bytes 56 34 12 00 in LSBFirst order, or 00 12 34 56 in the other, both give
            // 0x123456.
            for (size_t k = 0; k < step; ++k)
                v |= uint32_t(q[k]) << (byteOrder == 0 ? 8 * k : 8 * (step - 1 - k)); // 0: LSBFirst
            image->pixels[size_t(y) * width + x] = (uint32_t(Channel(v, redMask)) << 16) |
                                                   (uint32_t(Channel(v, greenMask)) << 8) |
                                                   uint32_t(Channel(v, blueMask));
        }
    }
    return true;
}

bool HavePath(const char* program)
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

namespace {
constexpr int kRunLimitS = 20;
}

// Returns the program's exit code, or -1 if it could not be forked, was killed by a signal or ran
// out of time. A program that cannot be executed gives 127. Standard error is dropped, and out may
// be null.
int Run(const std::vector<std::string>& argv, std::string* out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // The copy made by dup2 lacks the close-on-exec flag, so standard output survives the exec
        // while both pipe ends close.
        dup2(fds[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        ExecOrDie(argv);
    }
    close(fds[1]);
    // A grab or a click takes well under a second; one stuck on a wedged X server fails
    // the step here instead of hanging the test until CTest's time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitS);
    std::string text;
    char buf[65536];
    bool bTimedOut = false;
    for (;;) {
        // Recomputed on each pass, so a program that keeps printing cannot push the deadline back.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd = {fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&pfd, 1, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
            bTimedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (bTimedOut)
        std::fprintf(stderr, "%s did not end within %d s: killed\n", argv.front().c_str(), kRunLimitS);
    // After a time-out this still hands over what was read until then.
    if (out)
        *out = std::move(text);
    return !bTimedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Xvfb::Start(int width, int height)
{
    // For 1280 by 720 this gives 1280x720x24.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    return m_server.Start({"-screen", "0", screen});
}

void Xvfb::Stop()
{
    m_server.Stop();
}

// A failed tool or an unreadable dump both give a default Image.
Image Xvfb::Grab() const
{
    std::string bytes;
    Image image;
    if (Run({"xwd", "-root", "-silent", "-display", m_server.Display()}, &bytes) != 0 || !ReadXwd(bytes, &image))
        return Image{};
    return image;
}

// Returns the first matching window id, or an empty string if the search fails. The name is used
// as a regular expression, anchored so that a longer title does not match.
std::string Xvfb::FindWindow(const std::string& name) const
{
    std::string out;
    if (Run({"env", "DISPLAY=" + m_server.Display(), "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}, &out) !=
        0)
        return {};
    const size_t end = out.find('\n');
    return out.substr(0, end);
}

int Xvfb::CountWindows(pid_t pid) const
{
    std::string out;
    // Exit code 1 with no output: none.
    Run({"env", "DISPLAY=" + m_server.Display(), "xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
        &out);
    // The tool prints one id a line, so counting newlines counts windows.
    int n = 0;
    for (char c : out)
        n += c == '\n';
    return n;
}

bool Xvfb::Click(const std::string& window, int x, int y, int button) const
{
    return Run({"env", "DISPLAY=" + m_server.Display(), "xdotool", "mousemove", "--window", window, std::to_string(x),
                std::to_string(y), "sleep", "0.15", "click", std::to_string(button)}) == 0;
}

// Each entry is passed as its own argument, so the keys are pressed in the order given.
bool Xvfb::Keys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> argv = {"env", "DISPLAY=" + m_server.Display(), "xdotool", "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return Run(argv) == 0;
}

} // namespace e2e
