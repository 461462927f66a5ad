// The player's hooks: what every frame asks of the device.
#include "app/player_host.h"

#include <gtest/gtest.h>

#include "common/message.h"
#include "scripted_system.h"

namespace scenara::testing {
namespace {

// ScriptedSystem records each device call as a text line in script.recording, so the test can
// compare the exact sequence of calls.
TEST(PlayerHost, ClearsToTheSceneColourAndSetsTheStartingStates) {
    Script script;
    script.adapters[0].modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    ScriptedWindowState windowState;
    ScriptedWindow window(&windowState);
    RecordingMessageSink sink;
    // The factory binds each new system to `script`, so the host's device calls and mode queries
    // go through it.
    PlayerHost host([&] { return std::make_unique<ScriptedSystem>(&script); });
    host.m_messages = &sink;
    host.m_deviceWindow = &window;
    ASSERT_EQ(host.CreateHost(), kOk);
    // Hardware lighting with directional lights: mixed vertex processing.
    EXPECT_EQ(script.lastBehavior, kCreateMixedVertexProcessing);

    ASSERT_NE(script.recording, nullptr);
    // Startup order: a clear, then the render states, an identity world matrix, the projection,
    // software vertex processing switched off, and a second clear.
    EXPECT_EQ(script.recording->Lines(),
              (std::vector<std::string>{
                  "Clear flags 3 colour 0x22000000 z 1 stencil 0",
                  "SetRenderState D3DRS_DITHERENABLE(26) 1",
                  "SetRenderState D3DRS_SPECULARENABLE(29) 1",
                  "SetRenderState D3DRS_ZENABLE(7) 1",
                  "SetRenderState D3DRS_AMBIENT(139) 0x00444444",
                  "SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1]",
                  "SetTransform PROJECTION [1.81066 0 0 0 | 0 2.41421 0 0 | 0 0 1.0101 1 | 0 0 "
                  "-1.0101 0]",
                  "SetRenderState D3DRS_SOFTWAREVERTEXPROCESSING(153) 0",
                  "Clear flags 3 colour 0x22000000 z 1 stencil 0",
              }));
    gfx::D3DMATRIX projection;
    script.recording->GetTransform(gfx::D3DTS_PROJECTION, &projection);
    EXPECT_NEAR(projection._22, 2.4142135f, 1e-5f);  // 1 / tan(pi / 8)
    // The x scale is the y scale times 240 / 320: 2.41421 * 0.75 = 1.81066, as in the recorded
    // line.
    EXPECT_NEAR(projection._11, 2.4142135f * 240.0f / 320.0f, 1e-5f);
    // 100 / 99 is 1.0101, the value recorded above; _43 is its negative.
    EXPECT_NEAR(projection._33, 100.0f / 99.0f, 1e-6f);
    EXPECT_NEAR(projection._43, -100.0f / 99.0f, 1e-6f);
    // Puts the view-space depth into w for the perspective divide.
    EXPECT_EQ(projection._34, 1.0f);

    // Drops the startup lines so only the frame's own calls are compared next.
    script.recording->ClearLines();
    host.m_sceneColour = 0xFF336699;
    FrameTimerState timer;  // a real clock: a frame needs some elapsed time
    host.m_timer = &timer;
    while (host.m_framesDrawn == 0) ASSERT_EQ(host.DrawFrame(), kOk);
    EXPECT_EQ(script.recording->Lines(),
              (std::vector<std::string>{"Clear flags 3 colour 0xFF336699 z 1 stencil 0",
                                        "BeginScene", "EndScene"}));
    // One frame drawn gives one present.
    EXPECT_EQ(script.presents, 1);
}

}  // namespace
}  // namespace scenara::testing
