/*
 * Measures how long the GUI thread is kept from its event loop: a repeating timer on that thread
 * logs how late it fires, and marks from the pages go into the same file. One heap object, reached
 * through a global pointer, owns the file and timer; while that pointer is null, marks do nothing.
 */
#include "ui/GuiProbe.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTickMs = 10;

class CGuiProbe final : public QObject
{
public:
    explicit CGuiProbe(std::FILE* pFile) : QObject(QCoreApplication::instance()), m_pFile(pFile)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_last = std::chrono::steady_clock::now();
        m_timer.start();
    }
    ~CGuiProbe() override { std::fclose(m_pFile); }

    void Mark(const char* szWhat, long long nValue)
    {
        std::fprintf(m_pFile, "M %lld %s %lld\n", UnixMs(), szWhat, nValue);
        std::fflush(m_pFile);
    }

private:
    static long long UnixMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    void Tick()
    {
        const auto now = std::chrono::steady_clock::now();
        // Measured from the previous tick, so delays don't add up: ticks at 0, 13 and 20 ms log
        // 3000, then 0 us, since 7 - 10 is negative.
        const auto late = now - m_last - std::chrono::milliseconds(kTickMs);
        m_last = now;
        const long long iLateUs = std::chrono::duration_cast<std::chrono::microseconds>(late).count();
        std::fprintf(m_pFile, "T %lld %lld\n", UnixMs(), iLateUs > 0 ? iLateUs : 0);
        if (++m_nTicks % 100 == 0)
            std::fflush(m_pFile); // a second's ticks at a time: the probe must not be what it measures
    }

    std::FILE* m_pFile;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    long long m_nTicks = 0;
};

CGuiProbe* g_pProbe = nullptr; // GUI thread

} // namespace

void StartGuiProbe()
{
    const char* szPath = std::getenv("LUMADESK_GUI_PROBE");
    if (g_pProbe || !szPath || !*szPath || !QCoreApplication::instance())
        return;
    // Appends, and "e" keeps child processes from inheriting the descriptor.
    if (std::FILE* pFile = std::fopen(szPath, "ae"))
        g_pProbe = new CGuiProbe(pFile);
}

// Call before the application object is destroyed: as parent it would delete the probe and leave
// g_pProbe dangling.
void StopGuiProbe()
{
    delete g_pProbe;
    g_pProbe = nullptr;
}

void GuiProbeMark(const char* szWhat, long long nValue)
{
    if (g_pProbe)
        g_pProbe->Mark(szWhat, nValue);
}
