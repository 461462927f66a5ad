#!/usr/bin/env python3
"""Writes the model fixtures of this folder. Run from anywhere: python3 make_models.py.

One textured cube, described once below in right-handed, Y-up coordinates with
counter-clockwise front faces, is written as:
  cube.gltf + cube.bin   glTF 2.0 with a separate buffer, texture checker.png
  cube.x                 the same cube as a text .X file (left-handed: z negated, faces turned
                         round), for comparing what the two loaders build
  turn.gltf              the cube (buffer cube.bin) as node "Arm", turned about +y by 0, 90 and
                         180 degrees at 0, 1 and 2 s (keys inline as a data URI)
Beside it: checker.png (8 x 8 checker), and the text fixtures written by hand (box.obj,
box.mtl, wedge.stl, wedge.ply, the broken ones).
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The cube: 6 faces, 4 corners each; (position, normal, uv); uv origin at the top left.
FACES = [
    # normal, corners in counter-clockwise order seen from outside
    ((0, 0, 1), [(-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]),
    ((0, 0, -1), [(1, -1, -1), (-1, -1, -1), (-1, 1, -1), (1, 1, -1)]),
    ((1, 0, 0), [(1, -1, 1), (1, -1, -1), (1, 1, -1), (1, 1, 1)]),
    ((-1, 0, 0), [(-1, -1, -1), (-1, -1, 1), (-1, 1, 1), (-1, 1, -1)]),
    ((0, 1, 0), [(-1, 1, 1), (1, 1, 1), (1, 1, -1), (-1, 1, -1)]),
    ((0, -1, 0), [(-1, -1, -1), (1, -1, -1), (1, -1, 1), (-1, -1, 1)]),
]
UVS = [(0, 1), (1, 1), (1, 0), (0, 0)]
HALF = 0.5
# The node: turned 30 degrees about +y (right-handed), moved up by 0.25.
ANGLE = math.radians(30)
TRANSLATION = (0.0, 0.25, 0.0)


def cube():
    positions, normals, uvs, triangles = [], [], [], []
    for n, corners in FACES:
        base = len(positions)
        for c, uv in zip(corners, UVS):
            positions.append(tuple(HALF * v for v in c))
            normals.append(n)
            uvs.append(uv)
        triangles += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    return positions, normals, uvs, triangles


def write_png(path, size=8, cell=2):
    rows = b""
    for y in range(size):
        rows += b"\0"
        for x in range(size):
            on = ((x // cell) + (y // cell)) % 2 == 0
            rows += bytes((230, 40, 40) if on else (40, 40, 230))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def write_gltf():
    positions, normals, uvs, triangles = cube()
    data = b"".join(struct.pack("<3f", *p) for p in positions)
    data += b"".join(struct.pack("<3f", *n) for n in normals)
    data += b"".join(struct.pack("<2f", *t) for t in uvs)
    index_offset = len(data)
    data += b"".join(struct.pack("<3H", *t) for t in triangles)
    open(os.path.join(HERE, "cube.bin"), "wb").write(data)
    nv = len(positions)
    q = (0.0, math.sin(ANGLE / 2), 0.0, math.cos(ANGLE / 2))  # x, y, z, w
    gltf = f"""{{
  "asset": {{"version": "2.0", "generator": "make_models.py"}},
  "scene": 0,
  "scenes": [{{"nodes": [0]}}],
  "nodes": [{{"name": "Cube", "mesh": 0, "rotation": [{q[0]}, {q[1]}, {q[2]}, {q[3]}],
             "translation": [{TRANSLATION[0]}, {TRANSLATION[1]}, {TRANSLATION[2]}]}}],
  "meshes": [{{"name": "CubeMesh", "primitives": [{{
    "attributes": {{"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}}, "indices": 3, "material": 0}}]}}],
  "materials": [{{"name": "Checker", "pbrMetallicRoughness": {{
    "baseColorTexture": {{"index": 0}}, "metallicFactor": 0.0, "roughnessFactor": 1.0}}}}],
  "textures": [{{"source": 0}}],
  "images": [{{"uri": "checker.png"}}],
  "buffers": [{{"uri": "cube.bin", "byteLength": {len(data)}}}],
  "bufferViews": [
    {{"buffer": 0, "byteOffset": 0, "byteLength": {nv * 12}}},
    {{"buffer": 0, "byteOffset": {nv * 12}, "byteLength": {nv * 12}}},
    {{"buffer": 0, "byteOffset": {nv * 24}, "byteLength": {nv * 8}}},
    {{"buffer": 0, "byteOffset": {index_offset}, "byteLength": {len(triangles) * 6}}}],
  "accessors": [
    {{"bufferView": 0, "componentType": 5126, "count": {nv}, "type": "VEC3",
     "min": [-{HALF}, -{HALF}, -{HALF}], "max": [{HALF}, {HALF}, {HALF}]}},
    {{"bufferView": 1, "componentType": 5126, "count": {nv}, "type": "VEC3"}},
    {{"bufferView": 2, "componentType": 5126, "count": {nv}, "type": "VEC2"}},
    {{"bufferView": 3, "componentType": 5123, "count": {len(triangles) * 3}, "type": "SCALAR"}}]
}}
"""
    open(os.path.join(HERE, "cube.gltf"), "w").write(gltf)


def write_x():
    positions, normals, uvs, triangles = cube()
    flip = lambda v: (v[0], v[1], -v[2])
    c, s = math.cos(ANGLE), math.sin(ANGLE)
    # Right-handed column-vector rotation about y is [[c,0,s],[0,1,0],[-s,0,c]]; negating z on
    # both sides gives [[c,0,-s],[0,1,0],[s,0,c]]; .X matrices are for row vectors: transposed.
    m = [c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0,
         TRANSLATION[0], TRANSLATION[1], -TRANSLATION[2], 1]
    f = lambda x: f"{x:.6f}"
    out = ["xof 0303txt 0032", "", "Frame Cube {", " FrameTransformMatrix {",
           "  " + ",".join(f(x) for x in m) + ";;", " }", " Mesh CubeMesh {",
           f"  {len(positions)};"]
    out += [f"  {f(p[0])};{f(p[1])};{f(p[2])};" + ("," if i + 1 < len(positions) else ";")
            for i, p in enumerate(map(flip, positions))]
    out.append(f"  {len(triangles)};")
    out += [f"  3;{t[0]},{t[2]},{t[1]};" + ("," if i + 1 < len(triangles) else ";")
            for i, t in enumerate(triangles)]
    out += ["  MeshNormals {", f"   {len(normals)};"]
    out += [f"   {f(n[0])};{f(n[1])};{f(n[2])};" + ("," if i + 1 < len(normals) else ";")
            for i, n in enumerate(map(flip, normals))]
    out.append(f"   {len(triangles)};")
    out += [f"   3;{t[0]},{t[2]},{t[1]};" + ("," if i + 1 < len(triangles) else ";")
            for i, t in enumerate(triangles)]
    out += ["  }", "  MeshTextureCoords {", f"   {len(uvs)};"]
    out += [f"   {f(u[0])};{f(u[1])};" + ("," if i + 1 < len(uvs) else ";")
            for i, u in enumerate(uvs)]
    out += ["  }", "  MeshMaterialList {", "   1;", f"   {len(triangles)};"]
    out += ["   0" + ("," if i + 1 < len(triangles) else ";") for i in range(len(triangles))]
    out += ["   Material Checker {", "    1.000000;1.000000;1.000000;1.000000;;", "    0.000000;",
            "    0.000000;0.000000;0.000000;;", "    0.000000;0.000000;0.000000;;",
            '    TextureFilename { "checker.png"; }', "   }", "  }", " }", "}", ""]
    open(os.path.join(HERE, "cube.x"), "w").write("\n".join(out))


def write_turn():
    import base64
    times = [0.0, 1.0, 2.0]
    quats = []
    for k in range(3):
        a = math.radians(90 * k)
        quats += [0.0, math.sin(a / 2), 0.0, math.cos(a / 2)]
    keys = struct.pack("<3f", *times) + struct.pack("<12f", *quats)
    uri = "data:application/octet-stream;base64," + base64.b64encode(keys).decode()
    gltf = open(os.path.join(HERE, "cube.gltf")).read()
    positions, _, _, triangles = cube()
    nv = len(positions)
    head, tail = gltf.split('"buffers": [', 1)
    gltf = head + f'"buffers": [{{"uri": "{uri}", "byteLength": {len(keys)}}}, ' + tail
    gltf = gltf.replace('"buffer": 0,', '"buffer": 1,')
    gltf = gltf.replace('"name": "Cube", "mesh": 0, "rotation": [', '"name": "Arm", "mesh": 0, "rotation": [')
    head, tail = gltf.rsplit('"accessors": [', 1)
    gltf = head + '"animations": [{"name": "Turn", "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}}], ' + \
        '"samplers": [{"input": 4, "output": 5, "interpolation": "LINEAR"}]}],\n  "accessors": [' + tail
    gltf = gltf.replace('"bufferViews": [', '"bufferViews": [\n    ' + \
        '{"buffer": 0, "byteOffset": 0, "byteLength": 12}, {"buffer": 0, "byteOffset": 12, "byteLength": 48},', 1)
    # the cube's views move up by two
    for v in range(3, -1, -1):
        gltf = gltf.replace(f'"bufferView": {v},', f'"bufferView": {v + 2},')
    gltf = gltf.replace('"type": "SCALAR"}]', '"type": "SCALAR"},\n    ' +
        '{"bufferView": 0, "componentType": 5126, "count": 3, "type": "SCALAR", "min": [0], "max": [2]},\n    ' +
        '{"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC4"}]')
    open(os.path.join(HERE, "turn.gltf"), "w").write(gltf)


if __name__ == "__main__":
    write_png(os.path.join(HERE, "checker.png"))
    write_gltf()
    write_x()
    write_turn()
