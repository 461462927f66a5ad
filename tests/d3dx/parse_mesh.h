// Test helper: the first top-level Mesh of a text .X body, parsed in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "xfile/x_model.h"

namespace scenara::testing {

inline XMesh ParseMesh(const std::string& body) {
    const std::string file = "xof 0302txt 0032\n" + body;
    auto model = ParseXModel(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), "test.x");
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().Describe());
    if (!model.ok() || model->root.meshes.empty()) return {};
    return model->root.meshes[0];
}

}  // namespace scenara::testing
