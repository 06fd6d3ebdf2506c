#!/usr/bin/python3
"""Writes the seed drawings of the drawing fuzz target with ezdxf
(python3-ezdxf): for each of R12, R2000 and R2018 a small drawing of
four-cornered and three-cornered 3DFACE entities on layers of the table and
on new ones, a polyface mesh, polygon meshes open and closed, a MESH
(R2000 and later), and blocks of faces and meshes placed by INSERTs (turned,
scaled, in an array, one block inside another).

    drawing_seeds.py FOLDER
"""

import os
import sys

try:
    import ezdxf
except ImportError:
    print("drawing_seeds.py: python3-ezdxf is not installed (tools/setup installs it)")
    sys.exit(1)


def add_faces(owner, layer):
    owner.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0.5), (0, 1, 0.5)], dxfattribs={"layer": layer})
    owner.add_3dface([(2, 0, 0), (3, 0, 0), (2.5, 1, 1), (2.5, 1, 1)], dxfattribs={"layer": layer, "color": 3})


def add_polyface(owner, layer):
    mesh = owner.add_polyface(dxfattribs={"layer": layer})
    mesh.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    mesh.append_face([(0, 0, 0), (1, 0, 0), (0.5, 0.5, 1)])


def add_polymesh(owner, layer, closed):
    mesh = owner.add_polymesh(size=(3, 4), dxfattribs={"layer": layer, "m_close": closed, "n_close": closed})
    for m in range(3):
        for n in range(4):
            mesh.set_mesh_vertex((m, n), (m * 1.5, n * 0.75, (m * n) % 3 * 0.25))


def add_mesh(owner, layer):
    mesh = owner.add_mesh(dxfattribs={"layer": layer})
    with mesh.edit_data() as data:
        data.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 1), (0.5, 2, 2)]
        data.faces = [[0, 1, 2, 3], [3, 2, 4], [0, 1, 4, 3, 2]]


def drawing(version):
    doc = ezdxf.new(version)
    doc.layers.add("walls", color=1)
    doc.layers.add("Roof Tiles", color=5)
    msp = doc.modelspace()
    add_faces(msp, "walls")
    add_faces(msp, "new-layer")
    add_polyface(msp, "Roof Tiles")
    add_polymesh(msp, "walls", False)
    add_polymesh(msp, "0", True)
    if version != "R12":
        add_mesh(msp, "Roof Tiles")

    cell = doc.blocks.new("CELL", base_point=(1, 1, 0))
    add_faces(cell, "0")
    add_polyface(cell, "walls")
    if version != "R12":
        add_mesh(cell, "0")
    outer = doc.blocks.new("OUTER")
    outer.add_blockref("CELL", (5, 0, 0), dxfattribs={"rotation": 90})
    add_faces(outer, "Roof Tiles")

    msp.add_blockref("CELL", (10, 10, 0), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2, "zscale": 0.5})
    msp.add_blockref("CELL", (-10, 0, 0), dxfattribs={"layer": "walls"}).grid(size=(2, 3), spacing=(4, 5))
    msp.add_blockref("OUTER", (0, -20, 3), dxfattribs={"rotation": 45})
    return doc


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip())
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for version in ("R12", "R2000", "R2018"):
        drawing(version).saveas(os.path.join(folder, version.lower() + ".dxf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
