# The effect kinds: particle system and lens flare; golden images in golden/effects_*.png.
scenara_add_test(effects_kinds_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_kinds_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/effects_render_test.cpp
    LIBS scenara_model scenara_gfx_egl)
