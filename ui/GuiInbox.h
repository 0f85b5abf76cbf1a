#pragma once
// Hands a worker's results to the GUI thread for as long as the receiving panel lives:
// a result that comes after the panel has gone is dropped, never run on a dead object.
// The room-control worker outlives the panels (it is the process-wide live session's).

#include <functional>
#include <memory>
#include <mutex>

#include "platform/HandOver.h"

class CGuiInbox
{
public:
    CGuiInbox() : m_pShared(std::make_shared<Shared>()) { m_pShared->pHandOver = &m_handOver; }
    ~CGuiInbox()
    {
        std::lock_guard<std::mutex> guard(m_pShared->lock);
        m_pShared->pHandOver = nullptr;
    }
    CGuiInbox(const CGuiInbox&) = delete;
    CGuiInbox& operator=(const CGuiInbox&) = delete;

    // A function for any thread: its argument, given an argument of type Arg, is run
    // with it on the GUI thread, if this inbox still exists then.
    template <class Arg> std::function<void(const Arg&)> To(std::function<void(const Arg&)> onGui) const
    {
        return [pShared = m_pShared, onGui = std::move(onGui)](const Arg& arg) {
            std::lock_guard<std::mutex> guard(pShared->lock);
            if (pShared->pHandOver)
                pShared->pHandOver->Post([onGui, arg] { onGui(arg); });
        };
    }

private:
    struct Shared {
        std::mutex lock; // guards pHandOver
        CHandOver* pHandOver = nullptr;
    };
    CHandOver m_handOver;
    std::shared_ptr<Shared> m_pShared;
};
