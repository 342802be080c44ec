#include "run_data/RunDataHost.h"

#include <atomic>

namespace
{
class DefaultHost : public IRunDataHost
{
public:
    COLORREF NextPlotColor() override { return 0xFFFFFF; }
    void ShowElementInfo(const std::string&, double) override {}
    void PlayCue(const std::string&) override {}
    void Beep(UINT) override {}
    void ReleaseStorageShortcut(CV7Substream*) override {}
    void SendToReaders(UINT, WPARAM, LPARAM) override {}
    bool CopyTextToClipboard(const std::string&) override { return false; }
};

DefaultHost g_defaultHost;
std::atomic<IRunDataHost*> g_host{&g_defaultHost};
} // namespace

IRunDataHost* SetRunDataHost(IRunDataHost* host)
{
    return g_host.exchange(host ? host : &g_defaultHost);
}

IRunDataHost& RunDataHost()
{
    return *g_host.load();
}
