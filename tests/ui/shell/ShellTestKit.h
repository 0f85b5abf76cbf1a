#pragma once
// What the main window's tests share: a clock moved by hand, the allocations that posted
// window messages carry (the receiver frees them as it would the client's), and the
// window's set-up without a classroom (the course server refuses, the web service too).

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "classroom/ClientManager.h"
#include "platform/Clock.h"
#include "platform/StartInfo.h"
#include "tests/common/LogTail.h"
#include "ui/Lumadesk.h"
#include "ui/kit/KitFont.h"

namespace shelltest {

class CManualClock final : public Clock
{
public:
    explicit CManualClock(int64_t iStartMs) : iNowMs(iStartMs) {}
    int64_t NowMs() const override { return iNowMs.load(); }
    std::atomic<int64_t> iNowMs;
};

// A user ID as the course client posts it: char[33], terminated.
inline char* NewId(const char* szId)
{
    auto* p = new char[33]();
    std::strncpy(p, szId, 32);
    return p;
}

// A chat text as the course client posts it: char16_t[], terminated.
inline char16_t* NewWide(const QString& text)
{
    auto* p = new char16_t[text.size() + 1]();
    std::memcpy(p, text.utf16(), sizeof(char16_t) * text.size());
    return p;
}

// A web service address where nothing listens: every request is refused at once.
inline constexpr const char* kRefusingWebService = "http://127.0.0.1:9/http/basic";

// A loopback port nobody listens on (0 when none could be had): a login there is refused.
inline int RefusingPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Text into a UTF-16 field of n characters of the start information, cut to fit.
inline void Put(char16_t* field, size_t n, const QString& text)
{
    std::memset(field, 0, sizeof(char16_t) * n);
    std::memcpy(field, text.utf16(), sizeof(char16_t) * std::min<size_t>(text.size(), n - 1));
}

// The start information of a lesson without a classroom: the course server on
// 127.0.0.1, teacher T001, the refusing web service; g_StartInfo points at it.
inline void UseOfflineStartInfo(StartInfo* pInfo, const char* szLiveId = "L001")
{
    std::strcpy(pInfo->CourseServAddr, "127.0.0.1");
    std::strcpy(pInfo->MasterID, "T001");
    std::snprintf(pInfo->LiveID, sizeof pInfo->LiveID, "%s", szLiveId);
    std::strcpy(pInfo->WebServiceUrl, kRefusingWebService);
    g_StartInfo = pInfo;
}

// A suite's start (from initTestCase) for a window without a classroom: the log where the
// tests read it, the fonts, a refusing login port and the start information; false when
// no port could be had.
inline bool StartOfflineSuite(StartInfo* pInfo, int* pClosedPort, const char* szLiveId = "L001")
{
    testkit::LogTail::Path();
    KitInstallFontSubstitutions();
    *pClosedPort = RefusingPort();
    UseOfflineStartInfo(pInfo, szLiveId);
    return *pClosedPort > 0;
}

// The course client's tuning for a window test: it logs in at nLoginPort and switches no
// pushing on the room control.
inline ClientManagerTuning WindowTuning(int nLoginPort)
{
    ClientManagerTuning tuning;
    tuning.nLoginPort = nLoginPort;
    tuning.pushSwitch = [](uint8_t) {};
    return tuning;
}

// The main window on this clock, created and shown; null when either failed.
inline std::unique_ptr<CLumadesk> OpenWindow(Clock& clock)
{
    auto pMain = std::make_unique<CLumadesk>(clock);
    if (pMain->Create() != 1 || !QTest::qWaitForWindowExposed(pMain->Window()))
        return nullptr;
    return pMain;
}

// The window and the course client gone, as after each case.
inline void CloseWindow(std::unique_ptr<CLumadesk>& pMain)
{
    pMain.reset();
    CClientManager::DestroyInstance();
}

} // namespace shelltest
