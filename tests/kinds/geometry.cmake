# Tests of the geometry kinds (3D text, skinned mesh) and the mesh builders behind them.
scenara_add_test(geometry_kinds_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/text3d_test.cpp ${CMAKE_CURRENT_LIST_DIR}/skinned_mesh_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/imported_skin_test.cpp
    LIBS scenara_app scenara_model scenara_gfx_egl)
