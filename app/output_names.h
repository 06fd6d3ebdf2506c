// The names the group reader's runs make of the names they are given: the
// OBJ file of a DXF file converted with -t, and the material library beside
// an OBJ file. Plain text work: nothing here looks at the file system.
#pragma once

#include <string>

namespace facetor {

// "NAME.obj" for a DXF file converted with -t: its file name without the
// folder (either "/" or "\" ends the folder, as the windowed program's names
// do) and without its extension (from the last "." that is not the first
// character), "part.dxf" and "SUB\PART.DXF" giving "part.obj" and "PART.obj".
std::string many_obj_name(const std::string& dxf_name);

// The folder joined with a name in it ("objs" and "objs/" both give
// "objs/NAME").
std::string many_obj_path(const std::string& folder, const std::string& name);

// The material library beside an OBJ file: its name with the extension
// replaced by ".mtl", or ".mtl" added when it has none ("out.obj" gives
// "out.mtl", "out" gives "out.mtl", "a.b/out" gives "a.b/out.mtl").
std::string materials_name_for(const std::string& obj_name);

// The last part of a path, as an OBJ file's "mtllib" line names the library
// beside it.
std::string file_name_of(const std::string& path);

}  // namespace facetor
