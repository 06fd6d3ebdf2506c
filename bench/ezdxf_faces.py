#!/usr/bin/python3
# ezdxf_faces.py FACES OUT: a DXF file as a DXF library writes it, for the
# benchmarks: an R2000 drawing (ezdxf, Debian package python3-ezdxf) of FACES
# four-cornered 3DFACE entities on eight layers, with the handles, owners and
# subclass markers of that version, every coordinate written by the library
# as the shortest text of its double. The same arguments give the same file.
import random
import sys

import ezdxf


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: ezdxf_faces.py FACES OUT\n")
        return 2
    faces = int(sys.argv[1])
    doc = ezdxf.new("R2000")
    layers = ["faces-%d" % i for i in range(8)]
    for name in layers:
        doc.layers.add(name)
    msp = doc.modelspace()
    rnd = random.Random(5)
    for i in range(faces):
        x = rnd.uniform(-2000, 2000)
        y = rnd.uniform(-2000, 2000)
        z = rnd.uniform(-50, 50)
        w = rnd.uniform(0.1, 3)
        msp.add_3dface([(x, y, z), (x + w, y, z), (x + w, y + w, z + 0.5), (x, y + w, z + 0.5)],
                       dxfattribs={"layer": layers[i % 8]})
    doc.saveas(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
