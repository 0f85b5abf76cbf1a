// The room-control service's replies: the 30005 check (AnalysisFarCtrl) and the 30006
// layout reader (AnalysisMergeModeResponse) on any reply text. The HTTP client hands
// them the body as received, so the text may hold anything, NUL bytes included.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "live/DisplayManager.h"
#include "web/XmlReader.h"

// Friend of CDisplayManager: the private reply checks.
class CDisplayManagerTest
{
public:
    static void Run(CDisplayManager& dm, const char* szReply)
    {
        const int nFar = dm.AnalysisFarCtrl(szReply);
        int nLayout = -1;
        const int nMerge = dm.AnalysisMergeModeResponse(szReply, &nLayout);
        if ((nFar != 0 && nFar != 1) || (nMerge != 0 && nMerge != 1))
            abort();
        // The layout is only written by a reply that passed every check.
        if (!nMerge && nLayout != -1)
            abort();
        // Both read the same head: a reply good for the layout is good for the camera.
        if (nMerge && !nFar)
            abort();
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CDisplayManager* dm = CDisplayManager::Instance();
    // The client collects the body into a std::string; the parsers see its c_str().
    const std::string reply(reinterpret_cast<const char*>(data), size);
    CDisplayManagerTest::Run(*dm, reply.c_str());
    return 0;
}
