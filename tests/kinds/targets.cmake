# Scene objects, plane mirrors and render targets: saved data and linking without a device,
# and scenes drawn headless (EGL) against golden images in golden/targets_*.png.
scenara_add_test(targets_kinds_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets_kinds_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/targets_render_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/targets_world.cpp
    LIBS scenara_app scenara_model scenara_gfx_egl)
