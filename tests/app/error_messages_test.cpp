/*
 * Tests how an error code becomes message-box text. ErrorMessageText maps each code to a fixed
 * text, and ErrorBoxText takes that text and appends a suffix chosen by the error kind.
 */
#include "app/error_messages.h"

#include <gtest/gtest.h>

namespace scenara {
namespace {

// A warning adds nothing, a must-exit error adds the exit line, and a switch to the reference
// device adds the software-rasterizer explanation, each after a blank line.
TEST(ErrorMessages, KindsAppendTheirSuffix) {
    EXPECT_EQ(ErrorBoxText(kErrResetFailed, ErrorKind::kWarning),
              "Could not reset the Direct3D device.");
    EXPECT_EQ(ErrorBoxText(kErrResetFailed, ErrorKind::kMustExit),
              "Could not reset the Direct3D device.\n\nThis sample will now exit.");
    EXPECT_EQ(ErrorBoxText(kErrNoHardwareDevice, ErrorKind::kSwitchedToReference),
              "No hardware-accelerated Direct3D devices\nwere found.\n\nSwitching to the "
              "reference rasterizer,\na software device that implements the entire\nDirect3D "
              "feature set, but runs very slowly.");
}

// Each code maps to one fixed text; the last two codes share the generic application-error text.
TEST(ErrorMessages, TableTexts) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x8007000E, "Not enough memory."},
        {0x82000001,
         "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
         "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
         "was compiled with header files that match\nthe installed DirectX DLLs."},
        {0x82000003, "Could not find any compatible Direct3D\ndevices."},
        {0x82000004,
         "This sample cannot run in a desktop\nwindow with the current display settings.\n"
         "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\n"
         "sample."},
        {0x82000008,
         "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
         "desktop display settings.\nPress F2 while the app is running to see a\nlist of "
         "available devices and modes."},
        {0x82000009,
         "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
         "accelerator with the current desktop display\nsettings.\nPress F2 while the app is "
         "running to see a\nlist of available devices and modes."},
        {0x8200000A,
         "A D3D object has a non-zero reference\ncount (meaning things were not properly\n"
         "cleaned up)."},
        {0x8200000B, "Could not load required media."},
        {0x8876017C, "Not enough video memory."},
        {0x82000002, "Generic application error. Enable\ndebug output for detailed information."},
        {0x80004005, "Generic application error. Enable\ndebug output for detailed information."},
    };
    for (const Case& c : cases) {
        // On a failure the code is streamed in hex so the failing entry can be found in the table.
        EXPECT_STREQ(ErrorMessageText(static_cast<HRESULT>(c.code)), c.text) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace scenara
