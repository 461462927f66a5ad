// A render host that records its hooks, with its own frame timer on a clock the test moves.
#pragma once

#include <string>
#include <vector>

#include "app/d3d_host.h"
#include "common/message.h"

namespace scenara::testing {

class RecordingHost : public CD3DHost {
public:
    explicit RecordingHost(SystemFactory f)
        : CD3DHost(std::move(f)), timer([this] { return clock; }) {
        m_messages = &messages;
        m_timer = &timer;
    }

    HRESULT OneTimeSceneInit() override { return Log("OneTimeSceneInit"); }
    HRESULT InitDeviceObjects() override { return Log("InitDeviceObjects", initFails); }
    HRESULT RestoreDeviceObjects() override { return Log("RestoreDeviceObjects"); }
    HRESULT AnimateScene() override {
        ++animated;
        return Log("AnimateScene");
    }
    HRESULT RenderScene() override {
        ++rendered;
        return Log("RenderScene");
    }
    HRESULT InvalidateDeviceObjects() override { return Log("InvalidateDeviceObjects"); }
    HRESULT DeleteDeviceObjects() override { return Log("DeleteDeviceObjects"); }
    HRESULT FinalCleanup() override { return Log("FinalCleanup"); }
    HRESULT AcceptDevice(const DeviceCaps& caps, std::uint32_t behavior,
                         D3DFORMAT format) override {
        return acceptAll ? kOk : AcceptDeviceForScenes(caps, behavior);
    }

    HRESULT Log(const char* what, bool fail = false) {
        calls.push_back(what);
        return fail ? kFail : kOk;
    }

    double clock = 100.0;
    FrameTimerState timer;
    RecordingMessageSink messages;
    std::vector<std::string> calls;
    int animated = 0;
    int rendered = 0;
    bool initFails = false;
    bool acceptAll = false;
};

}  // namespace scenara::testing
