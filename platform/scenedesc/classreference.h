// The reference page of the classes a scene file takes: every object, light, camera, material
// and map class of the stand-in's class table, with the parameters "params" reaches by name,
// their types and the values a new object has. examples/README.md holds it between two marker
// lines; `tkjxhost --classes` prints it.
#pragma once

#include <string>

namespace scenedesc {

// The marker lines around the generated text in the page.
extern const char* const kClassReferenceBegin;
extern const char* const kClassReferenceEnd;

// The generated text (Markdown, without the markers), made from objects of each class as the
// host makes them when no plug-in registers the class.
std::string ClassReferenceMarkdown();

}  // namespace scenedesc
