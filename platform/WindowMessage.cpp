// Registry of the receivers that stand for window handles.

#include "platform/WindowMessage.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Registry {
    // Guards receivers. Held while a receiver runs, so that once Unregister returns no
    // post is still delivering to the window that went away.
    std::mutex lock;
    std::unordered_map<WindowHandle, WindowMessageQueue> receivers;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void RegisterWindowQueue(WindowHandle window, WindowMessageQueue queue)
{
    if (!window)
        return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (queue)
        r.receivers[window] = std::move(queue);
    else
        r.receivers.erase(window);
}

void RegisterWindowReceiver(WindowHandle window, WindowMessageReceiver receiver)
{
    RegisterWindowQueue(window, receiver ? WindowMessageQueue([receiver = std::move(receiver)](
                                               unsigned message, WPARAM wParam, LPARAM lParam) {
        receiver(message, wParam, lParam);
        return true;
    })
                                         : WindowMessageQueue());
}

void UnregisterWindowReceiver(WindowHandle window)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.receivers.erase(window);
}

bool PostWindowMessage(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.receivers.find(window);
    if (it == r.receivers.end())
        return false;
    return it->second(message, wParam, lParam);
}
