# Geometry kinds: 3D text and skinned mesh.
target_sources(scenara_model PRIVATE ${CMAKE_CURRENT_LIST_DIR}/text3d.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/skinned_mesh.cpp)
