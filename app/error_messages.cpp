/*
 * Maps the render host's result codes to fixed user texts and builds the full message-box text by
 * adding a suffix chosen by the error kind. ErrorBoxText calls ErrorMessageText first, so an
 * unknown code still gets the generic message followed by its kind's suffix.
 */
#include "app/error_messages.h"

namespace scenara {

const char* ErrorMessageText(HRESULT code) {
    // The code is compared as an unsigned 32-bit value so that negative HRESULTs match the hex
    // case labels.
    switch (static_cast<std::uint32_t>(code)) {
        case 0x8007000Eu:
            return "Not enough memory.";
        case 0x82000001u:
            // The texts carry their own line breaks for the message box, and each literal
            // continues over the following lines by string concatenation.
            return "Could not initialize Direct3D. You may\nwant to check that the latest version "
                   "of\nDirectX is correctly installed on your\nsystem.  Also make sure that this "
                   "program\nwas compiled with header files that match\nthe installed DirectX "
                   "DLLs.";
        case 0x82000003u:
            return "Could not find any compatible Direct3D\ndevices.";
        case 0x82000004u:
            return "This sample cannot run in a desktop\nwindow with the current display "
                   "settings.\nPlease change your desktop settings to a\n16- or 32-bit display "
                   "mode and re-run this\nsample.";
        case 0x82000005u:
            return "No hardware-accelerated Direct3D devices\nwere found.";
        case 0x82000006u:
            return "This sample requires functionality that is\nnot available on your Direct3D "
                   "hardware\naccelerator.";
        case 0x82000007u:
            return "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 "
                   "while the app is running to see a\nlist of available devices and modes.";
        case 0x82000008u:
            return "Your Direct3D hardware accelerator cannot\nrender into a window with the "
                   "current\ndesktop display settings.\nPress F2 while the app is running to see "
                   "a\nlist of available devices and modes.";
        case 0x82000009u:
            return "This sample requires functionality that is\nnot available on your Direct3D "
                   "hardware\naccelerator with the current desktop display\nsettings.\nPress F2 "
                   "while the app is running to see a\nlist of available devices and modes.";
        case 0x8200000Au:
            return "A D3D object has a non-zero reference\ncount (meaning things were not "
                   "properly\ncleaned up).";
        case 0x8200000Bu:
            return "Could not load required media.";
        case 0x8200000Cu:
            return "Could not reset the Direct3D device.";
        case 0x8876017Cu:
            return "Not enough video memory.";
        default:
            return "Generic application error. Enable\ndebug output for detailed information.";
    }
}

std::string ErrorBoxText(HRESULT code, ErrorKind kind) {
    std::string text = ErrorMessageText(code);
    // kWarning adds nothing. For example, kMustExit on an unknown code gives the generic message,
    // a blank line, then "This sample will now exit."
    switch (kind) {
        case ErrorKind::kMustExit:
            text += "\n\nThis sample will now exit.";
            break;
        case ErrorKind::kSwitchedToReference:
            text +=
                "\n\nSwitching to the reference rasterizer,\na software device that implements "
                "the entire\nDirect3D feature set, but runs very slowly.";
            break;
        case ErrorKind::kWarning:
            break;
    }
    return text;
}

}  // namespace scenara
